// The results of a repair in the window: the table of entries with what
// happened to each, the filter, the totals, the summary in the log and the
// saved report, held against what tovik-cli prints and writes for the same
// files. The archive is made by python3's zipfile and then damaged
// (mixed_archive.py): one entry whole, one CRC to fix, one cut off.
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <filesystem>

#include "repairui/results_view.h"
#include "window_fixture.h"

namespace kelvane {
namespace {

using test::WindowTest;

std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
        lines.push_back(text.substr(start, at - start));
    }
    return lines;
}

class ResultsView : public WindowTest {
protected:
    std::string Mixed(const std::string& name) {
        const std::string path = dir / name;
        EXPECT_EQ(test::RunCommand("python3 " + test::ShellQuote(MIXED_ARCHIVE_SCRIPT) + " " + test::ShellQuote(path)), 0);
        return path;
    }

    // tovik-cli's summary of repairing `source` into `target`, from its
    // heading on, and its report; the output is removed again.
    std::vector<std::string> CliSummary(const std::string& source, const std::string& target, const std::string& report) {
        std::string out;
        EXPECT_EQ(test::RunCommand("(" + std::string(TOVIK_CLI) + " --report " + test::ShellQuote(report) + " " +
                                       test::ShellQuote(source) + " " + test::ShellQuote(target) + " 2>/dev/null)",
                                   &out),
                  3);  // written, and some entries did not come through
        std::filesystem::remove(target);
        const auto lines = TextLines(out);
        const auto heading = std::find(lines.begin(), lines.end(), "Summary of the entries:");
        EXPECT_NE(heading, lines.end()) << out;
        return {heading, lines.end()};
    }

    QAbstractItemModel* Table() { return Find<QTableView>("tblEntries")->model(); }

    std::vector<std::string> Column(int column) {
        std::vector<std::string> texts;
        for (int row = 0; row < Table()->rowCount(); ++row) {
            texts.push_back(Table()->index(row, column).data().toString().toStdString());
        }
        return texts;
    }
};

TEST_F(ResultsView, ShowsEachEntryAfterARepair) {
    const std::string source = Mixed("mixed.zip");
    const std::string target = dir / "mixed_fixed.zip";
    const auto cliSummary = CliSummary(source, target, dir / "cli.json");

    Open();
    Find<QLineEdit>("txtSrcFile")->setText(QString::fromStdString(source));
    Find<QPushButton>("btnRepair")->click();
    auto* view = Find<TResultsView>("frmResults");
    ASSERT_TRUE(view->isVisible());

    // The summary follows the result lines in the log, as tovik-cli prints it.
    const auto& log = form->RepairLog();
    ASSERT_GE(log.size(), cliSummary.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(cliSummary.size()), log.end()), cliSummary);
    EXPECT_EQ(Find<QLabel>("labTotals")->text().toStdString(), cliSummary.back());

    EXPECT_EQ(Column(TResultsModel::kNameColumn), (std::vector<std::string>{"intact.txt", "crc.txt", "cut.bin"}));
    EXPECT_EQ(Column(TResultsModel::kOutcomeColumn), (std::vector<std::string>{"intact", "CRC fixed", "cut off"}));
    EXPECT_EQ(Column(TResultsModel::kUncompressedColumn)[0], "2100");
    // Only problems: the whole entry goes.
    Find<QCheckBox>("chkOnlyProblems")->click();
    EXPECT_EQ(Column(TResultsModel::kNameColumn), (std::vector<std::string>{"crc.txt", "cut.bin"}));
    Find<QCheckBox>("chkOnlyProblems")->click();
    EXPECT_EQ(view->ShownRows(), 3);
    // Rows of different outcomes look different.
    EXPECT_NE(Table()->index(0, 0).data(Qt::BackgroundRole), Table()->index(2, 0).data(Qt::BackgroundRole));

    // The saved report is tovik-cli's, byte for byte.
    dialogs.fileChoices.push_back(TFileChoice{{dir / "window.json"}, 1});
    Find<QPushButton>("btnSaveReport")->click();
    ASSERT_FALSE(dialogs.fileRequests.empty());
    EXPECT_EQ(dialogs.fileRequests.back().filter, "JSON files (*.json)|*.json|All files (*.*)|*.*");
    EXPECT_EQ(test::ReadFileText(dir / "window.json"), test::ReadFileText(dir / "cli.json"));
    ASSERT_EQ(test::RunCommand("python3 -m json.tool " + test::ShellQuote(dir / "window.json") + " >/dev/null"), 0);

    // The saved log ends with the summary too.
    dialogs.fileChoices.push_back(TFileChoice{{dir / "saved.log"}, 1});
    Find<QPushButton>("btnSaveLog")->click();
    std::string tail;
    for (const auto& line : cliSummary) tail += line + "\r\n";
    const std::string saved = test::ReadFileText(dir / "saved.log");
    EXPECT_TRUE(saved.ends_with(tail)) << saved;
}

// Each row of a batch keeps its own results: a double-click, or the button
// for the current row, shows them.
TEST_F(ResultsView, ShowsTheResultsOfABatchRow) {
    const std::string mixed = Mixed("mixed.zip");
    const std::string example = dir / "example.zip";
    std::filesystem::copy_file(std::string(KELVANE_EXAMPLES_DIR) + "/damaged.zip", example);
    Open();
    Find<QTabWidget>("pcMain")->setCurrentIndex(1);
    dialogs.fileChoices.push_back(TFileChoice{{example, mixed}, 1});
    Find<QPushButton>("btnAddFiles")->click();
    Find<QPushButton>("btnBatchRepair")->click();
    auto* list = Find<QTreeWidget>("FileList");
    auto* view = Find<TResultsView>("frmResults");
    EXPECT_FALSE(view->isVisible());

    list->setCurrentItem(list->topLevelItem(1));
    emit list->itemDoubleClicked(list->topLevelItem(1), 0);
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(Column(TResultsModel::kNameColumn), (std::vector<std::string>{"intact.txt", "crc.txt", "cut.bin"}));
    EXPECT_EQ(Find<QLabel>("labFiles")->text().toStdString(), mixed + "  ->  " + (dir / "mixed_fixed.zip"));

    list->setCurrentItem(list->topLevelItem(0));
    Find<QPushButton>("btnBatchResults")->click();
    EXPECT_EQ(Find<QLabel>("labFiles")->text().toStdString(), example + "  ->  " + (dir / "example_fixed.zip"));
    view->close();
}

}  // namespace
}  // namespace kelvane
