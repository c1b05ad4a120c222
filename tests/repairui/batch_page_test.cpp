// The Batch Repair page, offscreen with scripted dialogs: the list filled by
// the dialog and by drops, its Delete keys, and runs over damaged archives
// whose outputs Info-ZIP's unzip checks.
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <ranges>

#include "repairui/animation.h"
#include "repairui/batch_page.h"
#include "repairui/setting.h"
#include "support/case_table.h"
#include "window_fixture.h"

namespace kelvane {
namespace {

using test::WindowTest;

const std::string kExample = std::string(KELVANE_EXAMPLES_DIR) + "/damaged.zip";
constexpr const char* kOlderOutput = "older output";

// One row of the list as the user sees it.
struct Row {
    std::string source, target, status;
    bool operator==(const Row&) const = default;
    friend void PrintTo(const Row& row, std::ostream* os) {
        *os << "{" << row.source << " | " << row.target << " | " << row.status << "}";
    }
};

std::string ReadText(const std::string& name) {
    const auto bytes = test::ReadFileBytes(name);
    return std::string(bytes.begin(), bytes.end());
}

bool UnzipTestPasses(const std::string& archive) {
    return test::RunCommand("unzip -tqq " + test::ShellQuote(archive) + " >/dev/null 2>&1") == 0;
}

QUrl LocalUrl(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

// Sends a drag of `urls` onto the list's rows and, when it is taken, the drop.
bool Drop(QTreeWidget* list, const QList<QUrl>& urls) {
    QWidget* widget = list->viewport();
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    return drop.isAccepted();
}

class BatchPage : public WindowTest {
protected:
    // The example archive copied into the test's folder as `name`.
    std::string Damaged(const std::string& name) {
        const std::string source = dir / name;
        std::filesystem::copy_file(kExample, source, std::filesystem::copy_options::overwrite_existing);
        return source;
    }

    // A file whose scan takes minutes: the example's entries or nothing,
    // then 64 GiB of holes.
    std::string Long(const std::string& name, bool withEntries) {
        const std::string source = dir / name;
        if (withEntries) {
            Damaged(name);
        } else {
            test::WriteFileBytes(source, {});
        }
        EXPECT_EQ(truncate(source.c_str(), off_t{64} << 30), 0);
        return source;
    }

    QTreeWidget* List() { return Find<QTreeWidget>("FileList"); }

    void Add(const std::vector<std::string>& files, int filterIndex = 1) {
        dialogs.fileChoices.push_back(TFileChoice{files, filterIndex});
        Find<QPushButton>("btnAddFiles")->click();
    }

    std::vector<Row> Rows() {
        std::vector<Row> rows;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = List()->topLevelItem(i);
            rows.push_back({item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString()});
        }
        return rows;
    }

    std::vector<std::string> Sources() {
        std::vector<std::string> sources;
        for (const Row& row : Rows()) sources.push_back(row.source);
        return sources;
    }

    void Start() { Find<QPushButton>("btnBatchRepair")->click(); }

    // The message boxes with the given caption.
    std::vector<TMessage> Messages(const std::string& caption) {
        std::vector<TMessage> found;
        for (const TMessage& message : dialogs.messages) {
            if (message.caption == caption) found.push_back(message);
        }
        return found;
    }

    void ExpectClosingCount(int repaired) {
        const auto notices = Messages("System Information");
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].text, std::to_string(repaired) + " file(s) repaired successfully");
        EXPECT_EQ(notices[0].caption, "System Information");
        EXPECT_EQ(notices[0].icon, TMessageIcon::kInformation);
    }

    // Idle after a run: Start again, the list's buttons usable, the log
    // cleared, the gauge at 0.
    void ExpectIdle() {
        EXPECT_FALSE(form->RepairRunning());
        EXPECT_EQ(Find<QPushButton>("btnBatchRepair")->text(), "&Start Repair");
        EXPECT_FALSE(Find<TAnimation>("Animate")->Active());
        for (const char* button : {"btnAddFiles", "btnRemoveFiles", "btnRemoveAll"}) {
            EXPECT_TRUE(Find<QPushButton>(button)->isEnabled()) << button;
        }
        EXPECT_TRUE(List()->acceptDrops());
        EXPECT_TRUE(form->RepairLog().empty());
        EXPECT_EQ(Find<QProgressBar>("Gauge")->value(), 0);
    }
};

TEST_F(BatchPage, ListLayout) {
    Open();
    QTreeWidget* list = List();
    EXPECT_EQ(list->columnCount(), 3);
    const std::tuple<const char*, int> columns[] = {
        {"Source File Name", 132}, {"Target File Name", 132}, {"Repare Status", 80}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->headerItem()->text(i).toStdString(), std::get<0>(columns[i]));
        EXPECT_EQ(list->columnWidth(i), std::get<1>(columns[i]));
    }
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Every file of a choice in the dialog's order, each path once whatever its
// letter case (beyond ASCII too), the filter index taken from the stored
// options and given back; cancelling changes nothing.
TEST_F(BatchPage, AddFilesSkipsPathsListedInAnyCase) {
    TSetting stored;
    stored.OpenFilterIndex = 3;
    SaveSetting(store, stored);
    Open();
    Add({"/d/a.zip", "/d/B.zip", "/d/A.ZIP", "/d/b.zip", "/d/Ärger.exe", "/d/c.zip"}, 2);
    Add({"/d/äRGER.EXE", "/d/C.ZIP", "/d/a.zip.bak", "/e/a.zip"}, 1);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"/d/a.zip", "", "Not Repaired"},
                                        {"/d/B.zip", "", "Not Repaired"},
                                        {"/d/Ärger.exe", "", "Not Repaired"},
                                        {"/d/c.zip", "", "Not Repaired"},
                                        {"/d/a.zip.bak", "", "Not Repaired"},
                                        {"/e/a.zip", "", "Not Repaired"}}));
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    const TFileRequest& request = dialogs.fileRequests[0];
    EXPECT_EQ(request.kind, TFileRequest::TKind::kOpenMany);
    EXPECT_EQ(request.filter, "Zip files (*.zip)|*.zip|Self extracting files (*.exe)|*.exe|All files (*.*)|*.*");
    EXPECT_EQ(request.filterIndex, 3);
    EXPECT_EQ(dialogs.fileRequests[1].filterIndex, 2);
    EXPECT_EQ(form->Setting().OpenFilterIndex, 1);

    Find<QPushButton>("btnAddFiles")->click();  // cancelled
    EXPECT_EQ(Rows().size(), 6u);
    EXPECT_EQ(form->Setting().OpenFilterIndex, 1);
    // Browsing for the single source afterwards picks one file again.
    Find<QPushButton>("btnSrcMore")->click();
    EXPECT_EQ(dialogs.fileRequests.back().kind, TFileRequest::TKind::kOpen);
    form.reset();
    EXPECT_EQ(LoadSetting(store).OpenFilterIndex, 1);
}

// All local files of a drop, under the same duplicate rule; a drop without
// a local file is refused.
TEST_F(BatchPage, DroppedFilesBecomeRows) {
    Open();
    Add({"/d/a.zip"});
    EXPECT_TRUE(Drop(List(), {QUrl::fromLocalFile("/d/A.ZIP"), QUrl("https://example.org/x.zip"),
                              QUrl::fromLocalFile("/d/b.exe"), QUrl::fromLocalFile("/d/c.bin")}));
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/d/a.zip", "/d/b.exe", "/d/c.bin"}));
    EXPECT_EQ(Rows()[1].status, "Not Repaired");
    EXPECT_FALSE(Drop(List(), {QUrl("https://example.org/y.zip")}));
    EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(BatchPage, RemovingRows) {
    Open();
    Add({"/d/a.zip", "/d/b.zip", "/d/c.zip", "/d/d.zip"});
    QTreeWidget* list = List();
    list->setFocus();

    QTest::keyClick(list, Qt::Key_Delete);  // nothing selected
    EXPECT_EQ(Rows().size(), 4u);
    list->setCurrentItem(list->topLevelItem(1));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/d/a.zip", "/d/c.zip", "/d/d.zip"}));
    list->setCurrentItem(list->topLevelItem(2));
    QTest::keyClick(list, Qt::Key_Backspace);  // only Delete deletes
    EXPECT_EQ(Rows().size(), 3u);
    Find<QPushButton>("btnRemoveFiles")->click();
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/d/a.zip", "/d/c.zip"}));
    QTest::keyClick(list, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(Rows().empty());

    Add({"/d/a.zip", "/d/b.zip"});
    Find<QPushButton>("btnRemoveAll")->click();
    EXPECT_TRUE(Rows().empty());
}

// Rows selected by a program (the list lets a user pick one) all go, the
// rest keep their order.
TEST_F(BatchPage, RemovingSeveralSelectedRows) {
    Open();
    Add({"/d/a.zip", "/d/b.zip", "/d/c.zip", "/d/d.zip", "/d/e.zip"});
    for (const int row : {0, 2, 3}) List()->topLevelItem(row)->setSelected(true);
    Find<QPushButton>("btnRemoveFiles")->click();
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/d/b.zip", "/d/e.zip"}));
}

TEST_F(BatchPage, StartWithAnEmptyListAsksForFiles) {
    Open();
    Start();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Please add files to the list first");
    EXPECT_EQ(dialogs.messages[0].caption, "System Information");
    EXPECT_EQ(dialogs.messages[0].icon, TMessageIcon::kInformation);
    ExpectIdle();
}

// A run over rows whose outputs do not exist: nothing asked, each row's
// output name and outcome shown, the outputs sound, the count in the
// closing box, the two failures shown in the error box by the pass.
// While the run goes the log holds the passes' lines, as tovik-cli --batch
// writes them for the same files, and why a pass failed; it is empty after
// the run.
// Nothing is opened, though "Open or Run" is checked.
TEST_F(BatchPage, RunRepairsEachRowIntoItsFixedName) {
    const std::string missing = dir / "missing.zip";
    const std::string notes = dir / "notes.txt";
    test::WriteFileBytes(notes, test::ToBytes("no archive in here"));
    const std::vector<std::string> sources = {Damaged("first.zip"), Damaged("Second.EXE"), missing,
                                              Damaged("third.dat"), notes, Damaged("fourth")};
    std::string command = std::string(TOVIK_CLI) + " -q --log " + test::ShellQuote(dir / "cli.log") + " --batch";
    for (const std::string& source : sources) command += " " + test::ShellQuote(source);
    ASSERT_EQ(test::RunCommand(command + " 2>/dev/null"), 1);
    std::vector<std::string> cliLog;
    const std::string cliText = ReadText(dir / "cli.log");
    for (const auto& line : std::views::split(cliText, std::string_view("\r\n"))) {
        cliLog.emplace_back(line.begin(), line.end());
    }
    cliLog.pop_back();  // behind the last line end
    for (const char* output : {"first_fixed.zip", "Second_fixed.EXE", "third_fixed.ZIP", "fourth_fixed.ZIP"}) {
        std::filesystem::remove(dir / output);
    }

    Open();
    ASSERT_TRUE(Find<QCheckBox>("chkOpenFixed")->isChecked());
    Add(sources);
    std::vector<std::string> logAtTheEnd;
    dialogs.onMessage = [&](const TMessage& message) {
        if (message.caption != "System Information") return;
        logAtTheEnd = form->RepairLog();
        EXPECT_EQ(Find<QPushButton>("btnBatchRepair")->text(), "&Stop Repair");
    };
    Start();

    EXPECT_EQ(Rows(), (std::vector<Row>{{dir / "first.zip", dir / "first_fixed.zip", "Successful"},
                                        {dir / "Second.EXE", dir / "Second_fixed.EXE", "Successful"},
                                        {missing, dir / "missing_fixed.zip", "Failed"},
                                        {dir / "third.dat", dir / "third_fixed.ZIP", "Successful"},
                                        {notes, dir / "notes_fixed.ZIP", "Failed"},
                                        {dir / "fourth", dir / "fourth_fixed.ZIP", "Successful"}}));
    // The count box is the only box; a row that failed says why in its
    // status's tooltip and in the log, where the pass stopped.
    ExpectClosingCount(4);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    const std::vector<std::string> reasons = {List()->topLevelItem(2)->toolTip(2).toStdString(),
                                              List()->topLevelItem(4)->toolTip(2).toStdString()};
    EXPECT_TRUE(reasons[0].starts_with("Cannot open file " + missing)) << reasons[0];
    EXPECT_TRUE(reasons[0].ends_with(".")) << reasons[0];
    EXPECT_EQ(reasons[1], "No local header found in the 18 bytes of " + notes + ".");
    for (const char* output : {"first_fixed.zip", "Second_fixed.EXE", "third_fixed.ZIP", "fourth_fixed.ZIP"}) {
        EXPECT_TRUE(UnzipTestPasses(dir / output)) << output;
    }
    struct stat st {};
    ASSERT_EQ(stat((dir / "Second_fixed.EXE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing_fixed.zip"));
    EXPECT_TRUE(dialogs.shellTargets.empty());
    std::vector<std::string> passLines;
    std::vector<std::string> reasonsLogged;
    for (const std::string& line : logAtTheEnd) {
        (std::ranges::find(reasons, line) != reasons.end() ? reasonsLogged : passLines).push_back(line);
    }
    EXPECT_EQ(reasonsLogged, reasons);
    EXPECT_EQ(passLines, cliLog);
    ExpectIdle();
}

// The overwrite question's five answers, given for the second of three rows
// whose outputs exist (the first answered Yes); a fourth row's output does
// not exist and is never asked about.
struct AnswerCase {
    const char* name;
    std::vector<TMessageButton> answers;
    std::vector<const char*> statuses;  // rows 1 to 4
    size_t questions;
    int repaired;
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

class BatchAnswers : public BatchPage, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(BatchAnswers, DecideWhichOutputsAreWritten) {
    const AnswerCase& c = GetParam();
    const std::string names[] = {"one", "two", "three", "four"};
    std::vector<std::string> sources;
    for (const std::string& name : names) sources.push_back(Damaged(name + ".zip"));
    for (int i = 0; i < 3; ++i) test::WriteFileBytes(dir / (names[i] + "_fixed.zip"), test::ToBytes(kOlderOutput));
    Open();
    Add(sources);
    dialogs.answers.assign(c.answers.begin(), c.answers.end());
    Start();

    const auto questions = Messages("Confirm").size();
    ASSERT_EQ(questions, c.questions);
    for (size_t i = 0; i < questions; ++i) {
        const TMessage& question = dialogs.messages[i];
        EXPECT_EQ(question.caption, "Confirm");
        EXPECT_EQ(question.text, "File '" + names[i] + "_fixed.zip' is existing, overwrite it?");
        EXPECT_EQ(question.icon, TMessageIcon::kQuestion);
        EXPECT_EQ(question.buttons, (std::vector<TMessageButton>{TMessageButton::kYes, TMessageButton::kNo,
                                                                 TMessageButton::kCancel, TMessageButton::kNoToAll,
                                                                 TMessageButton::kYesToAll}));
    }
    ExpectClosingCount(c.repaired);
    const auto rows = Rows();
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        const std::string output = dir / (names[i] + "_fixed.zip");
        EXPECT_EQ(rows[i].status, c.statuses[i]);
        if (rows[i].status == "Successful") {
            EXPECT_TRUE(UnzipTestPasses(output));
        } else if (i < 3) {
            EXPECT_EQ(ReadText(output), kOlderOutput);
        }
        // A row the run reached shows its output name, also when it was
        // cancelled there; rows after a Cancel keep an empty column.
        const bool reached = c.name != std::string("Cancel") || i <= 1;
        EXPECT_EQ(rows[i].target, reached ? output : "");
    }
    ExpectIdle();
}

using enum TMessageButton;
INSTANTIATE_TEST_SUITE_P(
    Rows, BatchAnswers,
    ::testing::Values(
        AnswerCase{"Yes", {kYes, kYes, kNo}, {"Successful", "Successful", "Not Repaired", "Successful"}, 3, 3},
        AnswerCase{"No", {kYes, kNo, kYes}, {"Successful", "Not Repaired", "Successful", "Successful"}, 3, 3},
        AnswerCase{"NoToAll", {kYes, kNoToAll}, {"Successful", "Not Repaired", "Not Repaired", "Successful"}, 2, 2},
        AnswerCase{"YesToAll", {kYes, kYesToAll}, {"Successful", "Successful", "Successful", "Successful"}, 2, 4},
        AnswerCase{"Cancel", {kYes, kCancel}, {"Successful", "Not Repaired", "Not Repaired", "Not Repaired"}, 2, 1}),
    test::RowName());

// A row keeps the outcome of the last run that processed it; Yes to All and
// No to All last for one run only.
TEST_F(BatchPage, StatusesAndAnswersCarryOverAsTheyShould) {
    const std::string missing = dir / "missing.zip";
    Open();
    Add({Damaged("a.zip"), missing, Damaged("b.zip")});
    Start();
    EXPECT_EQ(Rows()[0].status, "Successful");
    EXPECT_EQ(Rows()[1].status, "Failed");

    dialogs.messages.clear();
    dialogs.answers = {TMessageButton::kNoToAll};
    Start();
    EXPECT_EQ(Rows(), (std::vector<Row>{{dir / "a.zip", dir / "a_fixed.zip", "Successful"},
                                        {missing, dir / "missing_fixed.zip", "Failed"},
                                        {dir / "b.zip", dir / "b_fixed.zip", "Successful"}}));
    ExpectClosingCount(0);

    // The next run asks again.
    dialogs.messages.clear();
    dialogs.answers = {TMessageButton::kNo, TMessageButton::kNo};
    Start();
    EXPECT_EQ(Messages("Confirm").size(), 2u);
    ExpectClosingCount(0);
}

// Stop through the page's button while the second row's pass runs: that row
// is "Aborted" when the pass had nothing to write yet, "Successful" (and
// counted) when it had; the third row is not reached.
struct StopCase {
    const char* name;
    bool entriesBeforeTheStop;
    const char* status;
    int repaired;
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class BatchStop : public BatchPage, public ::testing::WithParamInterface<StopCase> {};

TEST_P(BatchStop, EndsTheRunAfterTheCurrentRow) {
    const StopCase& c = GetParam();
    const std::string first = Damaged("first.zip");
    const std::string long_ = Long("long.zip", c.entriesBeforeTheStop);
    const std::string third = Damaged("third.zip");
    Open();
    Find<QCheckBox>("chkCrossRef")->click();  // entries are copied before the long scan
    Add({first, long_, third});
    bool sawRunning = false;
    // Stop during the long file's pass (its row has its target from the
    // start): at once, or once it has copied an entry. The first file's
    // lines end where the run turns to the second row.
    std::optional<size_t> firstFileLines;
    WhenReady(
        [&] {
            if (!firstFileLines && Rows()[0].status == "Successful") firstFileLines = form->RepairLog().size();
            if (!firstFileLines || Rows()[1].target.empty()) return false;
            const auto& log = form->RepairLog();
            return !c.entriesBeforeTheStop ||
                   std::any_of(log.begin() + static_cast<std::ptrdiff_t>(*firstFileLines), log.end(),
                               [](const std::string& line) { return line.starts_with("Finish processing file"); });
        },
        [&] {
            sawRunning = form->RepairRunning() && Find<QPushButton>("btnBatchRepair")->text() == "&Stop Repair" &&
                         Find<TAnimation>("Animate")->Active();
            Find<QPushButton>("btnBatchRepair")->click();
        });
    Start();
    EXPECT_TRUE(sawRunning);
    EXPECT_EQ(Rows(), (std::vector<Row>{{first, dir / "first_fixed.zip", "Successful"},
                                        {long_, dir / "long_fixed.zip", c.status},
                                        {third, "", "Not Repaired"}}));
    ExpectClosingCount(c.repaired);
    EXPECT_TRUE(UnzipTestPasses(dir / "first_fixed.zip"));
    if (c.entriesBeforeTheStop) {
        EXPECT_TRUE(UnzipTestPasses(dir / "long_fixed.zip"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "third_fixed.zip"));
    ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(Rows, BatchStop,
                         ::testing::Values(StopCase{"NothingFoundYet", false, "Aborted", 1},
                                           StopCase{"EntriesAlreadyCopied", true, "Successful", 2}),
                         test::RowName());

// During a run the list keeps still: its buttons are disabled, and the
// Delete keys, drops and the handlers themselves change nothing. Start on
// either page is Stop, and never starts a second run.
TEST_F(BatchPage, ListEditsWaitForTheRunToEnd) {
    const std::string long_ = Long("long.zip", false);
    const std::string after = Damaged("after.zip");
    Open();
    Add({long_, after});
    const auto before = Sources();
    QTreeWidget* list = List();
    list->setCurrentItem(list->topLevelItem(1));
    bool buttonsDisabled = false;
    TBatchPage& page = *form->findChild<TBatchPage*>();
    WhenReady([&] { return !Rows()[0].target.empty(); }, [&] {
        buttonsDisabled = !Find<QPushButton>("btnAddFiles")->isEnabled() &&
                          !Find<QPushButton>("btnRemoveFiles")->isEnabled() &&
                          !Find<QPushButton>("btnRemoveAll")->isEnabled();
        dialogs.fileChoices.push_back(TFileChoice{{dir / "late.zip"}, 1});
        page.btnAddFilesClick();
        page.btnRemoveFilesClick();
        QTest::keyClick(list, Qt::Key_Delete);
        QTest::keyClick(list, Qt::Key_Delete, Qt::ShiftModifier);
        page.btnRemoveAllClick();
        EXPECT_FALSE(Drop(list, {LocalUrl(dir / "dropped.zip")}));
        page.FileListDropFiles({QString::fromStdString(dir / "dropped.zip")});
        EXPECT_EQ(Sources(), before);
        // A Start click on the Repair page stops the batch as well.
        form->btnRepairClick();
        EXPECT_FALSE(form->RepairRunning());
        // Clicked again before the run has wound up: still no second run.
        form->btnBatchRepairClick();
        form->btnRepairClick();
    });
    Start();
    EXPECT_TRUE(buttonsDisabled);
    EXPECT_TRUE(dialogs.fileRequests.size() == 1u) << "the Add Files dialog was shown during the run";
    EXPECT_EQ(Sources(), before);
    EXPECT_EQ(Rows()[0].status, "Aborted");
    EXPECT_EQ(Rows()[1].status, "Not Repaired");
    ExpectClosingCount(0);
    ExpectIdle();

    // Afterwards the list takes edits again.
    EXPECT_TRUE(Drop(list, {LocalUrl(dir / "dropped.zip")}));
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Sources(), (std::vector<std::string>{after, dir / "dropped.zip"}));
}

// Closing the window during a run stops it; the window closes once the run
// has wound up and its closing box is answered.
TEST_F(BatchPage, ClosingDuringARunStopsItFirst) {
    Open();
    Add({Long("long.zip", false), Damaged("after.zip")});
    WhenReady([&] { return !Rows()[0].target.empty(); }, [&] { form->close(); });
    Start();
    EXPECT_TRUE(form->isVisible());
    ExpectClosingCount(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace kelvane
