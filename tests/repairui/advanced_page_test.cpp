// The Advanced Options page's two newer settings: the folder damaged
// entries are rescued into, and the threads that verify entries. Both are
// stored with the other options and handed to the pass; a repair says how
// many entries it rescued and where. The archive is made by python3's
// zipfile and then damaged (mixed_archive.py).
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <filesystem>

#include "repairui/setting.h"
#include "window_fixture.h"

namespace kelvane {
namespace {

using test::WindowTest;

class AdvancedOptions : public WindowTest {
protected:
    // Opens the window on the Advanced Options page.
    void OpenOnThePage() {
        Open();
        Find<QTabWidget>("pcMain")->setCurrentIndex(3);
    }

    // The options the window stored when it closed.
    TSetting Closed() {
        form.reset();
        return LoadSetting(store);
    }
};

struct StoredCase {
    const char* name;
    std::string rescueFolder;
    int32_t threads;
    bool rescueChecked;
    const char* threadsText;
};

class AdvancedStored : public AdvancedOptions, public ::testing::WithParamInterface<StoredCase> {};

// What was stored shows on the page, and goes back to the store unchanged.
TEST_P(AdvancedStored, ShowOnThePageAndAreStoredAgain) {
    const StoredCase& c = GetParam();
    TSetting stored;
    stored.RescueFolder = c.rescueFolder;
    stored.Threads = c.threads;
    SaveSetting(store, stored);
    OpenOnThePage();
    EXPECT_EQ(Find<QCheckBox>("chkRescue")->isChecked(), c.rescueChecked);
    EXPECT_EQ(Find<QLineEdit>("txtRescueDir")->text().toStdString(), c.rescueFolder);
    EXPECT_EQ(Find<QLineEdit>("txtRescueDir")->isEnabled(), c.rescueChecked);
    EXPECT_EQ(Find<QPushButton>("btnRescueDir")->isEnabled(), c.rescueChecked);
    EXPECT_EQ(Find<QSpinBox>("spnThreads")->value(), c.threads);
    EXPECT_EQ(Find<QSpinBox>("spnThreads")->text().toStdString(), c.threadsText);
    const TSetting back = Closed();
    EXPECT_EQ(back.RescueFolder, c.rescueFolder);
    EXPECT_EQ(back.Threads, c.threads);
}

INSTANTIATE_TEST_SUITE_P(Rows, AdvancedStored,
                         ::testing::Values(StoredCase{"FirstRun", "", 0, false, "Automatic"},
                                           StoredCase{"RescueAndFourThreads", "/srv/rescued", 4, true, "4"},
                                           StoredCase{"OneThread", "", 1, false, "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder chosen counts only while the box is checked; the spin box's
// lowest value is one thread a core.
TEST_F(AdvancedOptions, ChoosingTheFolderAndTheThreads) {
    OpenOnThePage();
    auto* rescue = Find<QCheckBox>("chkRescue");
    rescue->click();
    dialogs.folderChoices.push_back("/srv/rescued");
    Find<QPushButton>("btnRescueDir")->click();
    EXPECT_EQ(dialogs.folderTitles, std::vector<std::string>{"Select directory for rescued files:"});
    EXPECT_EQ(Find<QLineEdit>("txtRescueDir")->text(), "/srv/rescued");
    auto* threads = Find<QSpinBox>("spnThreads");
    threads->setValue(6);
    EXPECT_EQ(form->Setting().Threads, 0) << "the stored set changes only at shut-down";
    threads->stepBy(-10);
    EXPECT_EQ(threads->text(), "Automatic");
    threads->stepBy(2);
    rescue->click();
    EXPECT_FALSE(Find<QLineEdit>("txtRescueDir")->isEnabled());
    const TSetting back = Closed();
    EXPECT_EQ(back.RescueFolder, "");
    EXPECT_EQ(back.Threads, 2);
}

// The folder boxes grow across with the window; their buttons keep to its
// right edge.
TEST_F(AdvancedOptions, PageGrowsWithTheWindow) {
    OpenOnThePage();
    QCoreApplication::processEvents();
    const char* const names[] = {"txtTempDir", "btnMoreDir", "txtRescueDir", "btnRescueDir", "spnThreads"};
    std::vector<QRect> before;
    for (const char* name : names) before.push_back(Find<QWidget>(name)->geometry());
    const int growth = 250;
    form->resize(form->size() + QSize(growth, 120));
    QCoreApplication::processEvents();
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        const QRect now = Find<QWidget>(names[i])->geometry();
        const std::string name = names[i];
        if (name.starts_with("txt")) {
            EXPECT_EQ(now.width(), before[i].width() + growth);
            EXPECT_EQ(now.topLeft(), before[i].topLeft());
        } else if (name.starts_with("btn")) {
            EXPECT_EQ(now.topLeft(), before[i].topLeft() + QPoint(growth, 0));
        } else {
            EXPECT_EQ(now, before[i]);
        }
    }
}

// With a rescue folder, the pass writes the content of the damaged entries
// below it: the log and the result box say how many, and where, and the
// count is that of the files the folder then holds.
TEST_F(AdvancedOptions, RescueFolderReachesThePass) {
    const std::string source = dir / "mixed.zip";
    ASSERT_EQ(test::RunCommand("python3 " + test::ShellQuote(MIXED_ARCHIVE_SCRIPT) + " " + test::ShellQuote(source)), 0);
    const std::string folder = dir / "rescued";
    std::filesystem::create_directory(folder);
    OpenOnThePage();
    Find<QCheckBox>("chkRescue")->click();
    Find<QLineEdit>("txtRescueDir")->setText(QString::fromStdString(folder));
    Find<QLineEdit>("txtSrcFile")->setText(QString::fromStdString(source));
    Find<QLineEdit>("txtDstFile")->setText(QString::fromStdString(dir / "mixed_fixed.zip"));
    form->btnRepairClick();

    size_t files = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) files += item.is_regular_file();
    ASSERT_GT(files, 0u);
    const std::string line = std::to_string(files) + (files == 1 ? " entry" : " entries") + " rescued into " + folder + ".";
    EXPECT_EQ(form->RepairLog().back(), line);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.messages.front().text.ends_with("\r\n" + line)) << dialogs.messages.front().text;
    size_t rescued = 0;
    for (const TEntryReport& entry : form->LastResult()->entries) rescued += !entry.rescuedTo.empty();
    EXPECT_EQ(rescued, files);
    EXPECT_TRUE(Find<QWidget>("frmResults")->isVisible());
    Find<QWidget>("frmResults")->close();
}

// Without one, nothing is rescued and no line says so.
TEST_F(AdvancedOptions, NoRescueWithoutTheBox) {
    const std::string source = dir / "mixed.zip";
    ASSERT_EQ(test::RunCommand("python3 " + test::ShellQuote(MIXED_ARCHIVE_SCRIPT) + " " + test::ShellQuote(source)), 0);
    OpenOnThePage();
    Find<QLineEdit>("txtRescueDir")->setText(QString::fromStdString(dir / "unused"));
    Find<QLineEdit>("txtSrcFile")->setText(QString::fromStdString(source));
    Find<QLineEdit>("txtDstFile")->setText(QString::fromStdString(dir / "mixed_fixed.zip"));
    form->btnRepairClick();
    for (const std::string& line : form->RepairLog()) EXPECT_EQ(line.find("rescued into"), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(dir / "unused"));
    Find<QWidget>("frmResults")->close();
}

}  // namespace
}  // namespace kelvane
