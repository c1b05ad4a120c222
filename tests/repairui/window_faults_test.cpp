// What a user trying the window found wrong, each held to the sound
// behaviour: the opener's status, one box per failure and none in a batch,
// accelerators that reach their controls and never type, a folder on the
// command line, a window that grows, a readable log, list and gauge.
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <ostream>

#include "engine/file_name_rules.h"
#include "repairui/gauge.h"
#include "repairui/log_view.h"
#include "support/case_table.h"
#include "window_fixture.h"

namespace kelvane {
namespace {

using test::WindowTest;

const std::string kExample = std::string(KELVANE_EXAMPLES_DIR) + "/damaged.zip";

class WindowFaults : public WindowTest {
protected:
    std::string Copy(const std::string& name) {
        const std::string path = dir / name;
        std::filesystem::copy_file(kExample, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }

    std::string NothingToSalvage(const std::string& name) {
        const std::string path = dir / name;
        test::WriteFileBytes(path, test::ToBytes("no archive in here"));
        return path;
    }

    void Start(const std::string& source, const std::string& target) {
        Find<QLineEdit>("txtSrcFile")->setText(QString::fromStdString(source));
        Find<QLineEdit>("txtDstFile")->setText(QString::fromStdString(target));
        Find<QPushButton>("btnRepair")->click();
    }

    std::vector<TMessage> Messages(const std::string& caption) {
        std::vector<TMessage> found;
        for (const TMessage& message : dialogs.messages) {
            if (message.caption == caption) found.push_back(message);
        }
        return found;
    }
};

// The opener reports its exit status after the command has ended; only then
// is the box shown, once.
TEST_F(WindowFaults, OpenerFailingAfterItStartedShowsTheBox) {
    const std::string source = Copy("damaged.zip");
    const std::string target = dir / "out.zip";
    Open();
    dialogs.shellSucceeds = false;
    dialogs.shellFailsLater = true;
    Start(source, target);
    EXPECT_EQ(dialogs.shellTargets, std::vector<std::string>{target});
    EXPECT_TRUE(Messages("Error").empty());
    EXPECT_FALSE(form->RepairRunning());
    dialogs.ReportPendingShellFailures();
    const auto errors = Messages("Error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "Cannot open or run the file '" + target + "'.");
    EXPECT_EQ(errors[0].icon, TMessageIcon::kError);
}

TEST_F(WindowFaults, HelpWithoutAnOpenerSaysSo) {
    Open();
    dialogs.shellSucceeds = false;
    Find<QPushButton>("btnHelp")->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Error");
    EXPECT_EQ(dialogs.messages[0].text, "Cannot open or run the file '/opt/kelvane/tovik.html'.");
}

// Nothing to salvage: one box holds the outcome and its reason; the log
// holds the reason where the pass stopped, with its full stop.
TEST_F(WindowFaults, OneBoxForAFailedRepair) {
    const std::string source = NothingToSalvage("notes.txt");
    Open();
    Start(source, dir / "out.zip");
    const std::string reason = "No local header found in the 18 bytes of " + source + ".";
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "System Information");
    EXPECT_EQ(dialogs.messages[0].text, "Fail to repair file '" + source + "'\r\n" + reason);
    const auto& log = form->RepairLog();
    const auto at = std::find(log.begin(), log.end(), reason);
    ASSERT_NE(at, log.end());
    EXPECT_EQ(*(at + 1), kLogSeparator);
    EXPECT_EQ(log.back(), "Fail to repair file '" + source + "'");
}

// A batch runs unattended: a file that fails says so in its row, and the
// count box is the only box.
TEST_F(WindowFaults, BatchShowsNoBoxForAFailedFile) {
    const std::vector<std::string> files = {Copy("first.zip"), NothingToSalvage("random.zip"), Copy("third.zip")};
    Open();
    Find<QTabWidget>("pcMain")->setCurrentIndex(1);
    dialogs.fileChoices.push_back(TFileChoice{files, 1});
    Find<QPushButton>("btnAddFiles")->click();
    Find<QPushButton>("btnBatchRepair")->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "2 file(s) repaired successfully");
    const QTreeWidgetItem* failed = Find<QTreeWidget>("FileList")->topLevelItem(1);
    EXPECT_EQ(failed->text(2), "Failed");
    EXPECT_EQ(failed->toolTip(2).toStdString(), "No local header found in the 18 bytes of " + files[1] + ".");
}

// Alt with a letter is an accelerator or nothing: with Start disabled,
// Alt+S leaves the focused box as it was.
TEST_F(WindowFaults, AltLetterNeverTypesIntoANameBox) {
    Open();
    for (const char* name : {"txtSrcFile", "txtDstFile"}) {
        SCOPED_TRACE(name);
        auto* box = Find<QLineEdit>(name);
        box->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::AltModifier, "s");
        QCoreApplication::sendEvent(box, &press);
        EXPECT_TRUE(box->text().isEmpty());
        QKeyEvent plain(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, "s");
        QCoreApplication::sendEvent(box, &plain);
        EXPECT_EQ(box->text(), "s");
        box->clear();
        Find<QLineEdit>("txtDstFile")->clear();
    }
    EXPECT_FALSE(Find<QPushButton>("btnRepair")->isEnabled());
}

// A letter a tab shares with a control of a page: Qt hands the press to
// either owner in turn; wherever it lands, the control of the page on show
// takes it, and from any other page the tab does.
struct SharedKeyCase {
    const char* name;
    int page;
    const char* keys;
    const char* receiver;  // the tab bar, or the control's name
    const char* expect;    // "tab N", or the control that acted
    friend void PrintTo(const SharedKeyCase& c, std::ostream* os) { *os << c.name; }
};

class SharedAccelerator : public WindowFaults, public ::testing::WithParamInterface<SharedKeyCase> {};

TEST_P(SharedAccelerator, ReachesTheControlOfThePageOnShow) {
    const SharedKeyCase& c = GetParam();
    Open();
    // Two rows, the second selected: Remove Files has something to remove.
    dialogs.fileChoices.push_back(TFileChoice{{dir / "a.zip", dir / "b.zip"}, 1});
    Find<QPushButton>("btnAddFiles")->click();
    auto* list = Find<QTreeWidget>("FileList");
    list->setCurrentItem(list->topLevelItem(1));
    const size_t requestsBefore = dialogs.fileRequests.size();
    auto* pages = Find<QTabWidget>("pcMain");
    pages->setCurrentIndex(c.page);
    QObject* receiver = std::string(c.receiver) == "tabs" ? static_cast<QObject*>(pages->tabBar())
                                                          : static_cast<QObject*>(Find<QWidget>(c.receiver));
    QShortcutEvent shortcut(QKeySequence(c.keys), /*id=*/0, /*ambiguous=*/true);
    QCoreApplication::sendEvent(receiver, &shortcut);
    const std::string expect = c.expect;
    if (expect.starts_with("tab ")) {
        EXPECT_EQ(pages->currentIndex(), std::stoi(expect.substr(4)));
        EXPECT_EQ(list->topLevelItemCount(), 2);
    } else {
        EXPECT_EQ(pages->currentIndex(), c.page);
        if (expect == "btnRemoveFiles") {
            EXPECT_EQ(list->topLevelItemCount(), 1);
        } else if (expect == "btnAddFiles") {
            EXPECT_EQ(dialogs.fileRequests.size(), requestsBefore + 1);
        } else {
            EXPECT_EQ(form->focusWidget(), Find<QWidget>(c.expect));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SharedAccelerator,
    ::testing::Values(SharedKeyCase{"AltR_OnBatchPage_ViaTab", 1, "Alt+R", "tabs", "btnRemoveFiles"},
                      SharedKeyCase{"AltR_OnBatchPage_ViaButton", 1, "Alt+R", "btnRemoveFiles", "btnRemoveFiles"},
                      SharedKeyCase{"AltA_OnBatchPage_ViaTab", 1, "Alt+A", "tabs", "btnAddFiles"},
                      SharedKeyCase{"AltR_OnOptionsPage", 2, "Alt+R", "tabs", "tab 0"},
                      SharedKeyCase{"AltA_OnRepairPage", 0, "Alt+A", "tabs", "tab 4"},
                      SharedKeyCase{"AltO_OnRepairPage_ViaTab", 0, "Alt+O", "tabs", "txtDstFile"},
                      SharedKeyCase{"AltO_OnBatchPage", 1, "Alt+O", "tabs", "tab 2"}),
    test::RowName());

// A folder is no file to repair: the message, and the window stays idle.
TEST_F(WindowFaults, FolderOnTheCommandLine) {
    Open({"-e", dir / ""});
    form->RunCommandLine();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Cannot open file '" + (dir / "") + "'.");
    EXPECT_EQ(dialogs.messages[0].caption, "System Information");
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->RepairLog().empty());
    EXPECT_TRUE(Find<QLineEdit>("txtSrcFile")->text().isEmpty());
    form->close();
}

// The default size is the least; what the window gains goes to the log and
// the list, while the buttons keep to the right edge and the gauge to the
// bottom.
TEST_F(WindowFaults, WindowGrowsAroundTheLogAndTheList) {
    Open();
    EXPECT_EQ(form->size(), QSize(482, 349));
    EXPECT_EQ(form->minimumSize(), QSize(482, 349));
    auto* pages = Find<QTabWidget>("pcMain");
    const QSize growth(300, 200);
    struct Before {
        const char* name;
        QRect rect;
    };
    std::vector<Before> before;
    for (int page : {0, 1}) {
        pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
        for (const char* name : {"txtRepairLog", "btnRepair", "txtSrcFile", "btnSrcMore", "FileList", "btnRemoveAll", "pnlGauge", "Animate"}) {
            if (Find<QWidget>(name)->isVisible()) before.push_back({name, Find<QWidget>(name)->geometry()});
        }
    }
    form->resize(form->size() + growth);
    for (int page : {0, 1}) {
        pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
    }
    for (const Before& b : before) {
        SCOPED_TRACE(b.name);
        const QRect now = Find<QWidget>(b.name)->geometry();
        const QRect room = Find<QWidget>(b.name)->parentWidget()->rect();
        EXPECT_TRUE(room.contains(now)) << now.x() << "," << now.y() << " " << now.width() << "x" << now.height()
                                        << " in " << room.width() << "x" << room.height();
        const std::string name = b.name;
        if (name == "txtRepairLog" || name == "FileList") {
            EXPECT_EQ(now.size(), b.rect.size() + growth);
            EXPECT_EQ(now.topLeft(), b.rect.topLeft());
        } else if (name == "txtSrcFile") {
            EXPECT_EQ(now.width(), b.rect.width() + growth.width());
        } else if (name == "pnlGauge") {
            EXPECT_EQ(now.top(), b.rect.top() + growth.height());
        } else {
            EXPECT_EQ(now.left(), b.rect.left() + growth.width());
            EXPECT_EQ(now.size(), b.rect.size());
        }
    }
}

// The log in the system's fixed-width font, one line a row, never wrapped:
// a line wider than the box scrolls across; typing changes nothing. The
// list's paths cut at their start, with the whole path as the tooltip.
TEST_F(WindowFaults, LogAndPathsReadWhole) {
    Open();
    auto* log = Find<TLogView>("txtRepairLog");
    EXPECT_TRUE(QFontInfo(log->font()).fixedPitch());
    Start(Copy(std::string(120, 'w') + ".zip"), dir / "wide_fixed.zip");
    QCoreApplication::processEvents();
    const std::vector<std::string>& lines = form->RepairLog();
    EXPECT_EQ(log->LineCount(), lines.size());
    QStringList rows;
    for (const std::string& line : lines) rows << QString::fromStdString(line);
    EXPECT_EQ(log->Text(), rows.join('\n'));
    EXPECT_GT(log->horizontalScrollBar()->maximum(), 0);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QCoreApplication::sendEvent(log, &typed);
    EXPECT_EQ(log->Text(), rows.join('\n'));

    const std::string source = Copy(std::string(60, 'd') + ".zip");
    dialogs.fileChoices.push_back(TFileChoice{{source}, 1});
    Find<QPushButton>("btnAddFiles")->click();
    Find<QPushButton>("btnBatchRepair")->click();
    auto* list = Find<QTreeWidget>("FileList");
    EXPECT_EQ(list->textElideMode(), Qt::ElideLeft);
    const QTreeWidgetItem* row = list->topLevelItem(0);
    EXPECT_EQ(row->toolTip(0).toStdString(), source);
    EXPECT_EQ(row->toolTip(1).toStdString(), GetFixedFileName(source));
}

// The log follows its last line while it grows, and its rows can be
// selected and copied: all of them with Ctrl+A, a stretch with the mouse.
TEST_F(WindowFaults, LogFollowsItsEndAndCopiesRows) {
    Open();
    Start(Copy("follow.zip"), dir / "follow_fixed.zip");
    QCoreApplication::processEvents();
    auto* log = Find<TLogView>("txtRepairLog");
    ASSERT_GT(log->LineCount(), 3u);
    EXPECT_GT(log->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());

    QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), log->Text());

    log->verticalScrollBar()->setValue(0);
    const int row = QFontMetrics(log->font()).lineSpacing();
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, QPoint(5, row / 2));
    QTest::mouseClick(log->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(5, row + row / 2));
    const std::vector<std::string>& lines = form->RepairLog();
    EXPECT_EQ(log->SelectedText().toStdString(), lines[0] + "\n" + lines[1]);
}

// The gauge's percentage is drawn on a plate of its own, not by the style
// where the bar's edge would cut it: at 50% the bar ends in the middle of
// the text, and the plate still stands whole around it.
TEST_F(WindowFaults, GaugeLabelStandsApartFromTheBar) {
    Open();
    auto* gauge = Find<TGauge>("Gauge");
    EXPECT_FALSE(gauge->isTextVisible());
    for (const int value : {0, 50, 100}) {
        SCOPED_TRACE(value);
        gauge->setValue(value * 10);  // in tenths of a percent
        EXPECT_EQ(gauge->text(), QString::number(value) + "%");
        const QImage picture = gauge->grab().toImage();
        const QFontMetrics metrics(gauge->font());
        const int pad = metrics.height() / 4;
        const QPoint centre = gauge->rect().center();
        // Just inside the plate, left and right of the text.
        const int reach = metrics.boundingRect(gauge->text()).width() / 2 + pad;
        for (const int x : {centre.x() - reach, centre.x() + reach}) {
            EXPECT_EQ(picture.pixelColor(x, centre.y()), gauge->palette().color(QPalette::Base)) << x;
        }
    }
}

// A scan of 64 GiB (the example, then holes) takes far longer than a
// percent of the bar: the bar moves before the first percent is reached.
TEST_F(WindowFaults, GaugeMovesWithinTheFirstPercentOfALongScan) {
    const std::string source = Copy("long.zip");
    ASSERT_EQ(truncate(source.c_str(), off_t{64} << 30), 0);
    Open();
    auto* gauge = Find<TGauge>("Gauge");
    int seen = 0;
    QString label;
    WhenReady([&] { return gauge->value() > 0; },
              [&] {
                  seen = gauge->value();
                  label = gauge->text();
                  Find<QPushButton>("btnRepair")->click();  // Stop
              });
    Start(source, dir / "out.zip");
    EXPECT_GT(seen, 0);
    EXPECT_EQ(label, "0%");
    EXPECT_EQ(gauge->value(), 0);
}

}  // namespace
}  // namespace kelvane
