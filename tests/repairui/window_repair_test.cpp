// Repairs through the window: the Start button and the command line, with
// the log, the boxes and the output checked against tovik-cli's log and
// Info-ZIP's unzip.
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <regex>

#include "engine/repair_host.h"
#include "repairui/animation.h"
#include "repairui/setting.h"
#include "window_fixture.h"

namespace kelvane {
namespace {

using test::TempDir;
using test::WindowTest;

const std::string kExample = std::string(KELVANE_EXAMPLES_DIR) + "/damaged.zip";

std::vector<std::string> Lines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size()) {
        lines.push_back(text.substr(start, at - start));
    }
    EXPECT_EQ(start, text.size()) << "the last line has no line end";
    return lines;
}

bool UnzipTestPasses(const std::string& archive) {
    return test::RunCommand("unzip -tqq " + test::ShellQuote(archive) + " >/dev/null 2>&1") == 0;
}

class WindowRepair : public WindowTest {
protected:
    // The example archive copied into the test's folder.
    std::string Damaged() {
        const std::string source = dir / "damaged.zip";
        std::filesystem::copy_file(kExample, source, std::filesystem::copy_options::overwrite_existing);
        return source;
    }

    // A damaged archive whose scan takes minutes: the example, then 64 GiB of
    // holes.
    std::string LongDamaged() {
        const std::string source = Damaged();
        EXPECT_EQ(truncate(source.c_str(), off_t{64} << 30), 0);
        return source;
    }

    void Start(const std::string& source, const std::string& target) {
        Find<QLineEdit>("txtSrcFile")->setText(QString::fromStdString(source));
        Find<QLineEdit>("txtDstFile")->setText(QString::fromStdString(target));
        Find<QPushButton>("btnRepair")->click();
    }

    // Every window returns to idle after a command.
    void ExpectIdle() {
        EXPECT_FALSE(form->RepairRunning());
        EXPECT_EQ(Find<QPushButton>("btnRepair")->text(), "&Start Repair");
        EXPECT_FALSE(Find<TAnimation>("Animate")->Active());
    }
};

// The whole repair: the log line by line (the pass's lines as tovik-cli
// writes them for the same files, then its summary as tovik-cli prints it),
// the result box, the output, Save Log.
TEST_F(WindowRepair, RepairsTheExample) {
    const std::string source = Damaged();
    const std::string target = dir / "damaged_fixed.zip";
    const std::string cliLog = dir / "cli.log";
    std::string printed;
    ASSERT_EQ(test::RunCommand("(" + std::string(TOVIK_CLI) + " --log " + test::ShellQuote(cliLog) + " " +
                                   test::ShellQuote(source) + " " + test::ShellQuote(target) + " 2>/dev/null)",
                               &printed),
              0);
    std::filesystem::remove(target);
    const std::vector<std::string> framed = Lines(test::ReadFileText(cliLog), "\r\n");
    const std::vector<std::string> stdoutLines = Lines(printed, "\n");
    const auto summary = std::find(stdoutLines.begin(), stdoutLines.end(), "Summary of the entries:");
    ASSERT_NE(summary, stdoutLines.end());
    std::vector<std::string> expected = framed;
    expected.insert(expected.end(), summary, stdoutLines.end());

    Open();
    Find<QLineEdit>("txtSrcFile")->setText(QString::fromStdString(source));
    EXPECT_EQ(Find<QLineEdit>("txtDstFile")->text().toStdString(), target);
    Find<QPushButton>("btnRepair")->click();
    ExpectIdle();

    const auto& log = form->RepairLog();
    ASSERT_EQ(log.size(), expected.size());
    const std::regex timing(R"(Consumed time: \d+ hour\(s\) \d+ minute\(s\) \d+ second\(s\) \d+ millisecond\(s\)\.)");
    for (size_t i = 0; i < log.size(); ++i) {
        if (expected[i].starts_with("Consumed time:")) {
            EXPECT_TRUE(std::regex_match(log[i], timing)) << log[i];
        } else {
            EXPECT_EQ(log[i], expected[i]) << "line " << i;
        }
    }
    EXPECT_EQ(log.front(), "Start repairing file '" + source + "'");
    EXPECT_EQ(log[1], kLogSeparator);
    const std::string success = "The file '" + source + "' has been repaired successfully.";
    const std::string next = "Now you can open the fixed file '" + target + "'.";
    const auto framedEnd = log.begin() + static_cast<long>(framed.size());
    EXPECT_EQ(std::vector<std::string>(framedEnd - 5, framedEnd),
              (std::vector<std::string>{kLogSeparator, *(framedEnd - 4), kLogSeparator, success, next}));

    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "System Information");
    EXPECT_EQ(dialogs.messages[0].icon, TMessageIcon::kInformation);
    EXPECT_EQ(dialogs.messages[0].text, success + "\r\n" + next);
    EXPECT_EQ(dialogs.messages[0].buttons, std::vector<TMessageButton>{TMessageButton::kOk});
    EXPECT_EQ(dialogs.shellTargets, std::vector<std::string>{target});
    EXPECT_TRUE(UnzipTestPasses(target));
    EXPECT_EQ(Find<QProgressBar>("Gauge")->value(), 0);

    // Save Log writes every line with CR LF, the two-line result included.
    dialogs.fileChoices.push_back(TFileChoice{{dir / "saved.log"}, 1});
    Find<QPushButton>("btnSaveLog")->click();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].filter, "Log files (*.log)|*.log|All files (*.*)|*.*");
    EXPECT_EQ(dialogs.fileRequests[0].filterIndex, 1);
    EXPECT_EQ(dialogs.fileRequests[0].defaultExtension(1), "log");
    EXPECT_EQ(dialogs.fileRequests[0].defaultExtension(2), "");
    std::string bytes;
    for (const auto& line : log) bytes += line + "\r\n";
    EXPECT_EQ(test::ReadFileText(dir / "saved.log"), bytes);
}

TEST_F(WindowRepair, DecliningTheOverwriteAbortsQuietly) {
    const std::string source = Damaged();
    const std::string target = dir / "out.zip";
    test::WriteFileBytes(target, test::ToBytes("older output"));
    Open();
    dialogs.answers.push_back(TMessageButton::kNo);
    Start(source, target);
    ExpectIdle();
    EXPECT_EQ(form->RepairLog(), (std::vector<std::string>{"Start repairing file '" + source + "'", kLogSeparator,
                                                           kLogSeparator, "Repair process is aborted."}));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const TMessage& question = dialogs.messages[0];
    EXPECT_EQ(question.caption, "System Information");
    EXPECT_EQ(question.text, "The file '" + target + "' has already existed. Overwrite it?");
    EXPECT_EQ(question.icon, TMessageIcon::kWarning);
    EXPECT_EQ(question.buttons, (std::vector<TMessageButton>{TMessageButton::kYes, TMessageButton::kNo}));
    EXPECT_TRUE(dialogs.shellTargets.empty());
    EXPECT_EQ(test::ReadFileText(target), "older output");

    // The log as saved: four lines, each ended by CR LF.
    dialogs.fileChoices.push_back(TFileChoice{{dir / "aborted.log"}, 1});
    Find<QPushButton>("btnSaveLog")->click();
    EXPECT_EQ(test::ReadFileText(dir / "aborted.log"), "Start repairing file '" + source + "'\r\n" + kLogSeparator + "\r\n" +
                                                 kLogSeparator + "\r\nRepair process is aborted.\r\n");
}

TEST_F(WindowRepair, OverwritingAfterYes) {
    const std::string source = Damaged();
    const std::string target = dir / "out.zip";
    test::WriteFileBytes(target, test::ToBytes("older output"));
    Open();
    dialogs.answers.push_back(TMessageButton::kYes);
    Start(source, target);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text.substr(0, 9), "The file ");
    EXPECT_TRUE(UnzipTestPasses(target));
}

// Nothing to salvage: the failure text, shown and logged, and nothing opened.
TEST_F(WindowRepair, FailureIsReportedAndNothingOpened) {
    const std::string source = dir / "notes.txt";
    test::WriteFileBytes(source, test::ToBytes("no archive in here"));
    Open();
    Start(source, dir / "out.zip");
    ExpectIdle();
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().text,
              "Fail to repair file '" + source + "'\r\nNo local header found in the 18 bytes of " + source + ".");
    EXPECT_EQ(form->RepairLog().back(), "Fail to repair file '" + source + "'");
    EXPECT_TRUE(dialogs.shellTargets.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.zip"));
}

TEST_F(WindowRepair, ShellFailureShowsTheErrorBox) {
    const std::string source = Damaged();
    Open();
    dialogs.shellSucceeds = false;
    Start(source, dir / "out.zip");
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].caption, "Error");
    EXPECT_EQ(dialogs.messages[1].icon, TMessageIcon::kError);
    EXPECT_EQ(dialogs.messages[1].text, "Cannot open or run the file '" + (dir / "out.zip") + "'.");
}

// A second click during the pass is Stop: the pass winds up with what it
// found, the result says the user aborted, and the file is still opened.
// Without cross references the entries are copied before the long scan.
// The click comes once the gauge has moved, which it must do while the
// pass holds the stack.
TEST_F(WindowRepair, StopDuringALongRepair) {
    const std::string source = LongDamaged();
    const std::string target = dir / "out.zip";
    Open();
    Find<QCheckBox>("chkCrossRef")->click();
    bool sawRunning = false;
    int gaugeSeen = 0;
    WhenReady([&] { return (gaugeSeen = Find<QProgressBar>("Gauge")->value()) > 0; },
              [&] {
                  sawRunning = form->RepairRunning() && Find<QPushButton>("btnRepair")->text() == "&Stop Repair" &&
                               Find<TAnimation>("Animate")->Active();
                  Find<QPushButton>("btnRepair")->click();
              });
    Start(source, target);
    EXPECT_TRUE(sawRunning);
    EXPECT_GT(gaugeSeen, 0);
    ExpectIdle();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "User aborts the repair process");
    // The summary of what was written follows the result.
    const auto& log = form->RepairLog();
    const auto result = std::find(log.begin(), log.end(), "User aborts the repair process");
    ASSERT_NE(result, log.end());
    ASSERT_NE(result + 1, log.end());
    EXPECT_EQ(*(result + 1), "Summary of the entries:");
    EXPECT_EQ(dialogs.shellTargets, std::vector<std::string>{target});
    EXPECT_TRUE(UnzipTestPasses(target));
    EXPECT_EQ(Find<QProgressBar>("Gauge")->value(), 0);
}

// Closing the window during a pass stops it; the window closes once the
// command has wound up.
TEST_F(WindowRepair, ClosingDuringARepairStopsItFirst) {
    const std::string source = LongDamaged();
    Open();
    Find<QCheckBox>("chkCrossRef")->click();
    // Closed once an entry is in the output, during the long scan after it.
    WhenReady(
        [&] {
            const auto& log = form->RepairLog();
            return std::any_of(log.begin(), log.end(),
                               [](const std::string& line) { return line.starts_with("Finish processing file"); });
        },
        [&] { form->close(); });
    Start(source, dir / "out.zip");
    EXPECT_TRUE(form->isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(dialogs.messages.back().text, "User aborts the repair process");
    EXPECT_TRUE(UnzipTestPasses(dir / "out.zip"));
}

TEST_F(WindowRepair, CommandLineRepairsAtOnceAndStaysOpen) {
    const std::string source = Damaged();
    Open({"-o", source});
    form->RunCommandLine();
    EXPECT_EQ(Find<QLineEdit>("txtDstFile")->text().toStdString(), dir / "damaged_fixed.zip");
    EXPECT_TRUE(Find<QCheckBox>("chkOpenFixed")->isChecked());
    EXPECT_EQ(dialogs.shellTargets, std::vector<std::string>{dir / "damaged_fixed.zip"});
    EXPECT_TRUE(UnzipTestPasses(dir / "damaged_fixed.zip"));
    EXPECT_TRUE(form->isVisible());
    form->close();
}

// Switch E ends the program after the command; the state forced by switch
// O is stored like any other.
TEST_F(WindowRepair, CommandLineExitStoresTheForcedState) {
    TSetting stored;
    stored.OpenFixed = false;
    SaveSetting(store, stored);
    const std::string source = Damaged();
    Open({"-O", source, "-E"});
    form->RunCommandLine();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(dialogs.shellTargets.size(), 1u);
    form.reset();
    EXPECT_TRUE(LoadSetting(store).OpenFixed);
}

TEST_F(WindowRepair, CommandLineWithoutAnExistingFile) {
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{"-e"}, "Cannot open file ''."},
        {{"-o", "/no/such/file.zip", "-e"}, "Cannot open file '/no/such/file.zip'."},
    };
    for (const auto& [arguments, text] : rows) {
        SCOPED_TRACE(text);
        dialogs.messages.clear();
        Open(arguments);
        form->RunCommandLine();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, text);
        EXPECT_EQ(dialogs.messages[0].caption, "System Information");
        EXPECT_EQ(dialogs.messages[0].icon, TMessageIcon::kInformation);
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->RepairLog().empty());
        form->close();
    }
}

}  // namespace
}  // namespace kelvane
