// The Qt side of the dialogs that the tests otherwise script: the names
// typed into Qt's own file dialog, and the opener's exit status heard
// without holding the window.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <ostream>

#include "dialogs/qt_dialogs.h"
#include "support/case_table.h"
#include "support/temp_dir.h"

namespace kelvane {
namespace {

struct TypedCase {
    const char* name;
    QStringList selected;  // in the folder, as the dialog gives them
    const char* typed;
    QStringList expected;  // names in the folder
    friend void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }
};

class TypedNames : public ::testing::TestWithParam<TypedCase> {};

// The folder holds a.zip, b.txt and c.zip; d.zip does not exist.
TEST_P(TypedNames, NoTypedFileIsDropped) {
    const TypedCase& c = GetParam();
    test::TempDir dir;
    for (const char* file : {"a.zip", "b.txt", "c.zip"}) test::WriteFileBytes(dir / file, test::ToBytes("x"));
    const QString folder = QString::fromStdString(dir / "");
    const auto inFolder = [&folder](const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) paths << QDir::cleanPath(folder + "/" + name);
        return paths;
    };
    EXPECT_EQ(WithTypedNames(inFolder(c.selected), c.typed, folder), inFolder(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TypedNames,
    ::testing::Values(TypedCase{"HiddenByTheFilterIsKept", {"a.zip"}, R"("a.zip" "b.txt")", {"a.zip", "b.txt"}},
                      TypedCase{"AllSelectedAddsNothing", {"a.zip", "c.zip"}, R"("a.zip" "c.zip")", {"a.zip", "c.zip"}},
                      TypedCase{"OneUnquotedName", {}, "b.txt", {"b.txt"}},
                      TypedCase{"MissingFileIsNoFile", {"a.zip"}, R"("a.zip" "d.zip")", {"a.zip"}},
                      TypedCase{"NothingTyped", {"c.zip"}, "", {"c.zip"}}),
    test::RowName());

// An opener on the PATH that ends with `status`.
class Opener : public ::testing::Test {
protected:
    void Install(int status) {
        const std::string script = bin / "xdg-open";
        test::WriteFileBytes(script, test::ToBytes("#!/bin/sh\nexit " + std::to_string(status) + "\n"));
        chmod(script.c_str(), 0755);
        qputenv("PATH", QByteArray::fromStdString(bin / "") + ":" + path_);
    }
    void TearDown() override { qputenv("PATH", path_); }

    test::TempDir bin;
    QByteArray path_ = qgetenv("PATH");
};

TEST_F(Opener, FailingStatusIsReportedOnceItEnds) {
    Install(4);
    TQtDialogs dialogs(nullptr);
    int failures = 0;
    dialogs.ShellOpen(bin / "document.zip", [&failures] { ++failures; });
    EXPECT_EQ(failures, 0);  // the opener runs on; nothing waits for it
    EXPECT_TRUE(QTest::qWaitFor([&failures] { return failures > 0; }, 60000));
    EXPECT_EQ(failures, 1);
}

TEST_F(Opener, MissingOpenerIsReportedAtOnce) {
    qputenv("PATH", QByteArray::fromStdString(bin / ""));
    TQtDialogs dialogs(nullptr);
    int failures = 0;
    dialogs.ShellOpen(bin / "document.zip", [&failures] { ++failures; });
    EXPECT_TRUE(QTest::qWaitFor([&failures] { return failures > 0; }, 60000));
    EXPECT_EQ(failures, 1);
}

}  // namespace
}  // namespace kelvane
