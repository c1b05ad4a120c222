// The main window's controls, rules, dialogs and start and shut-down,
// offscreen with scripted dialogs.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <ostream>
#include <stdexcept>
#include <tuple>

#include "engine/file_name_rules.h"
#include "repairui/animation.h"
#include "repairui/setting.h"
#include "support/case_table.h"
#include "window_fixture.h"

namespace kelvane {
namespace {

using test::WindowTest;

// Adds only a suite name to WindowTest. Each test calls Open itself, which leaves room to store
// settings first, as they are read while the window opens.
class MainForm : public WindowTest {};

// Nothing is stored before Open, so every value seen here is a default. The padding box is
// disabled because the stub box above it starts out checked.
TEST_F(MainForm, FirstRunShowsTheDefaults) {
    Open();
    EXPECT_EQ(form->windowTitle(), "Kelvane v1.5");
    EXPECT_EQ(form->size(), QSize(482, 349));
    EXPECT_EQ(Find<QTabWidget>("pcMain")->currentIndex(), 0);
    EXPECT_FALSE(Find<QCheckBox>("chkText")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chkSFX")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chkPadding")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chkPadding")->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>("chkCRC32")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chkCrossRef")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chkRepairGap")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chkRepairGap")->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>("chkOpenFixed")->isChecked());
    // Compared with the engine's own answer and not with a literal, because the temporary folder
    // differs between machines.
    EXPECT_EQ(Find<QLineEdit>("txtTempDir")->text().toStdString(), GetTempDir());
    EXPECT_FALSE(Find<QPushButton>("btnRepair")->isEnabled());
    EXPECT_EQ(Find<QPushButton>("btnRepair")->text(), "&Start Repair");
    EXPECT_TRUE(Find<QLineEdit>("txtSrcFile")->acceptDrops());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MainForm, CaptionsAndAccelerators) {
    Open();
    auto* pages = Find<QTabWidget>("pcMain");
    const QStringList tabs = {"&Repair", "&Batch Repair", "&Options", "Advanced Options", "&About"};
    ASSERT_EQ(pages->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i) EXPECT_EQ(pages->tabText(i), tabs[i]);
    // A label's accelerator moves the focus to its box.
    const std::pair<const char*, const char*> buddies[] = {{"Label2", "txtSrcFile"}, {"Label3", "txtDstFile"}};
    for (const auto& [label, box] : buddies) {
        EXPECT_EQ(Find<QLabel>(label)->buddy(), Find<QWidget>(box)) << label;
    }
    // A QLabel has no shortcut property, so the key is read out of the "&" in its text. The
    // buttons below can be asked for their shortcut directly.
    EXPECT_EQ(QKeySequence::mnemonic(Find<QLabel>("Label2")->text()), QKeySequence("Alt+Z"));
    EXPECT_EQ(QKeySequence::mnemonic(Find<QLabel>("Label3")->text()), QKeySequence("Alt+O"));
    const std::pair<const char*, const char*> buttons[] = {
        {"btnRepair", "Alt+S"},   {"btnSaveLog", "Alt+L"},     {"btnHelp", "Alt+H"},
        {"btnAddFiles", "Alt+A"}, {"btnRemoveFiles", "Alt+R"}, {"btnRemoveAll", "Alt+E"},
    };
    for (const auto& [button, keys] : buttons) {
        EXPECT_EQ(Find<QPushButton>(button)->shortcut(), QKeySequence(keys)) << button;
    }
    // This label is found through the box it is the buddy of. The cast in the last return is
    // needed because both returns of the lambda must have the same type, and a bare nullptr would
    // not be a QLabel pointer.
    const auto* tempLabel = [&] {
        for (auto* label : form->findChildren<QLabel*>()) {
            if (label->buddy() == Find<QWidget>("txtTempDir")) return label;
        }
        return static_cast<QLabel*>(nullptr);
    }();
    ASSERT_NE(tempLabel, nullptr);
    EXPECT_EQ(tempLabel->text(), "Directory for &temporary files:");
    auto* list = Find<QTreeWidget>("FileList");
    EXPECT_EQ(list->headerItem()->text(0), "Source File Name");
    EXPECT_EQ(list->headerItem()->text(1), "Target File Name");
    EXPECT_EQ(list->headerItem()->text(2), "Repare Status");
}

// The next control Tab moves to: the next one in the focus chain that takes
// focus by Tab and can have it now.
QWidget* NextByTab(QWidget* from) {
    // The focus chain is a ring through the whole window, so it also passes controls on the hidden
    // pages, which the visibility test skips. A widget with a focus proxy hands the focus on and
    // is no stop itself. At least one control must qualify, or the walk would not end.
    QWidget* next = from->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisible() || !next->isEnabled() ||
           next->focusProxy() != nullptr) {
        next = next->nextInFocusChain();
    }
    return next;
}

TEST_F(MainForm, TabOrderFollowsTheRepairPage) {
    Open();
    // Naming a source also fills the target, which enables btnRepair. Without this NextByTab would
    // skip the disabled button and go from txtRepairLog straight to btnSaveLog.
    Find<QLineEdit>("txtSrcFile")->setText("a.zip");
    const char* order[] = {"txtSrcFile", "btnSrcMore", "txtDstFile", "btnDstMore",
                           "txtRepairLog", "btnRepair", "btnSaveLog", "btnHelp"};
    // Eight names make seven steps; where Tab goes from the last one is not checked.
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        EXPECT_EQ(NextByTab(Find<QWidget>(order[i])), Find<QWidget>(order[i + 1])) << order[i];
    }
}

struct EnablingCase {
    const char* name;
    const char* source;
    const char* target;
    bool enabled;
    friend void PrintTo(const EnablingCase& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base next to the one WindowTest already has.
class StartEnabling : public WindowTest, public ::testing::WithParamInterface<EnablingCase> {};

// The source is typed first and fills the empty target, which the row's
// target then replaces.
TEST_P(StartEnabling, FollowsBothBoxes) {
    const EnablingCase& c = GetParam();
    Open();
    Find<QLineEdit>("txtSrcFile")->setText(c.source);
    // For the row TargetCleared the target first becomes "a_fixed.zip" and is then emptied here.
    // It stays empty and the button goes off, because only a change of the source fills the
    // target.
    Find<QLineEdit>("txtDstFile")->setText(c.target);
    EXPECT_EQ(Find<QPushButton>("btnRepair")->isEnabled(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(Rows, StartEnabling,
                         ::testing::Values(EnablingCase{"BothNamed", "a.zip", "b.zip", true},
                                           EnablingCase{"SourceBlank", "   ", "b.zip", false},
                                           EnablingCase{"TargetBlank", "a.zip", "  ", false},
                                           EnablingCase{"TargetCleared", "a.zip", "", false},
                                           EnablingCase{"NamesWithBlanksAround", " a.zip", "b.zip ", true}),
                         test::RowName());

// Typing a source name character by character fills the empty target from
// the first character only; a blank source still gets its fixed name.
TEST_F(MainForm, TargetNameComesFromTheFirstCharacterTyped) {
    Open();
    auto* source = Find<QLineEdit>("txtSrcFile");
    auto* target = Find<QLineEdit>("txtDstFile");
    source->setFocus();
    // The first key makes the source "d", which has no extension, so the target becomes
    // "d_fixed.ZIP". From then on the target is no longer empty, and the keys ".zip" leave it
    // alone.
    QTest::keyClicks(source, "d.zip");
    EXPECT_EQ(source->text(), "d.zip");
    EXPECT_EQ(target->text(), "d_fixed.ZIP");
    EXPECT_TRUE(Find<QPushButton>("btnRepair")->isEnabled());
    // Emptying the target lets the rule act again. The whole name now arrives in one change, so
    // its own extension is kept, upper case included.
    target->clear();
    source->setText("/x/setup.EXE");
    EXPECT_EQ(target->text(), "/x/setup_fixed.EXE");
}

TEST_F(MainForm, PaddingAndGapRules) {
    Open();
    auto* sfx = Find<QCheckBox>("chkSFX");
    auto* padding = Find<QCheckBox>("chkPadding");
    auto* crossRef = Find<QCheckBox>("chkCrossRef");
    auto* gap = Find<QCheckBox>("chkRepairGap");
    // The gap box is marked first so that its clearing can be seen when cross references go off.
    // Turning them on again enables the box but does not bring the mark back.
    gap->setChecked(true);
    crossRef->click();
    EXPECT_FALSE(gap->isChecked());
    EXPECT_FALSE(gap->isEnabled());
    crossRef->click();
    EXPECT_FALSE(gap->isChecked());
    EXPECT_TRUE(gap->isEnabled());
    // The stub box drives padding the other way round: unchecking it marks and enables padding,
    // checking it clears and disables padding. This holds for clicks; stored options are loaded
    // without it.
    sfx->click();
    EXPECT_TRUE(padding->isChecked());
    EXPECT_TRUE(padding->isEnabled());
    sfx->click();
    EXPECT_FALSE(padding->isChecked());
    EXPECT_FALSE(padding->isEnabled());
}

// Stored options go into the boxes in the start-up order: the stored padding
// mark shows even where the padding rule disables the box, and a stored gap
// recovery without cross references is cleared.
TEST_F(MainForm, StoredOptionsAndShutDown) {
    // TovikStub is left at its default, which is on, and that is why the padding box comes up
    // disabled although its stored mark shows.
    TSetting stored;
    stored.ChkText = true;
    stored.AddPadding = true;
    stored.CrossRef = false;
    stored.RepairGap = true;
    stored.OpenFixed = false;
    stored.TempDir = "/var/tmp/kelvane";
    stored.OpenFilterIndex = 3;
    stored.SaveFilterIndex = 2;
    SaveSetting(store, stored);
    Open();
    EXPECT_TRUE(Find<QCheckBox>("chkText")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chkPadding")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chkPadding")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>("chkRepairGap")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chkRepairGap")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>("chkOpenFixed")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("txtTempDir")->text(), "/var/tmp/kelvane");

    // These two changes are made after opening, so the values read back can only have come from
    // the controls and not from the settings stored above.
    Find<QCheckBox>("chkCRC32")->click();
    Find<QLineEdit>("txtTempDir")->setText("/srv/scratch/");
    // Destroying the window is what writes the settings, so the store must be read after this
    // line.
    form.reset();
    const TSetting saved = LoadSetting(store);
    EXPECT_TRUE(saved.ChkText);
    EXPECT_TRUE(saved.TovikStub);
    EXPECT_TRUE(saved.AddPadding);
    EXPECT_FALSE(saved.FixCRC);
    EXPECT_FALSE(saved.CrossRef);
    // Stored as true above, but cleared at start-up because cross references were off, and the
    // cleared state is what gets saved.
    EXPECT_FALSE(saved.RepairGap);
    EXPECT_FALSE(saved.OpenFixed);
    EXPECT_EQ(saved.TempDir, "/srv/scratch/");
    // No dialog was opened, so both filter indexes must pass through the window unchanged.
    EXPECT_EQ(saved.OpenFilterIndex, 3);
    EXPECT_EQ(saved.SaveFilterIndex, 2);
}

TEST_F(MainForm, GaugeAndAnimationShowOnTheRepairPagesOnly) {
    Open();
    auto* pages = Find<QTabWidget>("pcMain");
    auto* gauge = Find<QFrame>("pnlGauge");
    auto* animation = Find<QWidget>("Animate");
    // The animation's top edge for each page, by page index; -1 marks a page where both the
    // animation and the gauge are hidden.
    const int expectedTop[] = {188, 146, -1, -1, -1};
    // The window opens on page 0, so this order makes every step a real page change. It covers
    // going from shown to hidden, from hidden to shown on page 1, and from one position to the
    // other on the way to page 0.
    for (int page : {2, 3, 4, 1, 0}) {
        pages->setCurrentIndex(page);
        const bool shown = expectedTop[page] >= 0;
        EXPECT_EQ(gauge->isVisible(), shown) << page;
        EXPECT_EQ(animation->isVisible(), shown) << page;
        if (shown) {
            EXPECT_EQ(animation->geometry(), QRect(393, expectedTop[page], 48, 48)) << page;
        }
    }
    EXPECT_EQ(gauge->geometry(), QRect(16, 311, 347, 21));
}

// Whatever the desktop font, no caption may be cut off: every label, check
// box and button is as large as its text needs and lies inside its parent,
// and the animation never covers a control.
TEST_F(MainForm, NoTextIsClipped) {
    Open();
    auto* pages = Find<QTabWidget>("pcMain");
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        // Lets layout work that is still pending for the newly shown page happen before anything
        // is measured.
        QCoreApplication::processEvents();
        for (QWidget* widget : pages->widget(page)->findChildren<QWidget*>()) {
            QSize needed;
            QString text;
            // A label that holds a picture has no caption to clip and is left out.
            if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->pixmap().isNull()) {
                needed = label->sizeHint();
                text = label->text();
            } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
                needed = box->sizeHint();
                text = box->text();
            } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
                text = button->text();
                const QFontMetrics metrics(button->font());
                // A button's size hint also includes the style's own margins, more than the text
                // needs, so the need is worked out from the font with a small allowance. The "&"
                // is removed from a copy because it takes no width, while the trace keeps the full
                // caption.
                needed = QSize(metrics.horizontalAdvance(QString(text).remove('&')) + 8, metrics.height() + 4);
            } else {
                continue;
            }
            SCOPED_TRACE(text.toStdString());
            EXPECT_GE(widget->width(), needed.width());
            EXPECT_GE(widget->height(), needed.height());
            // geometry() is given in the parent's coordinates, so the parent is taken as a
            // rectangle starting at 0, 0.
            EXPECT_TRUE(QRect(QPoint(0, 0), widget->parentWidget()->size()).contains(widget->geometry()));
            // The animation and the gauge show only on the first two pages, so only there can they
            // cover anything.
            if (page <= 1) {
                const QRect inWindow(widget->mapTo(form.get(), QPoint(0, 0)), widget->size());
                EXPECT_FALSE(inWindow.intersects(Find<QWidget>("Animate")->geometry()));
                // Only push buttons may overlap the gauge; a label or check box that does so
                // fails. The animation above allows no exception.
                EXPECT_FALSE(inWindow.intersects(Find<QWidget>("pnlGauge")->geometry()) &&
                             !qobject_cast<QPushButton*>(widget));
            }
        }
    }
    // The pages end inside the window.
    EXPECT_TRUE(form->rect().contains(pages->geometry()));
}

TEST_F(MainForm, DroppingFilesTakesTheFirst) {
    Open();
    auto* source = Find<QLineEdit>("txtSrcFile");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/data/first.zip"), QUrl::fromLocalFile("/data/second.zip"),
                  QUrl::fromLocalFile("/data/third.zip")});
    // The events are sent straight to the box, so the test itself must keep the order of a real
    // drag, enter before drop. Both events only point to the mime data, which therefore has to
    // outlive them.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(source, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(source, &drop);
    EXPECT_EQ(source->text(), "/data/first.zip");
    // The target was empty, so the dropped name fills it just as a typed one would.
    EXPECT_EQ(Find<QLineEdit>("txtDstFile")->text(), "/data/first_fixed.zip");
    // A drop of something that is not a local file changes nothing.
    QMimeData web;
    web.setUrls({QUrl("https://example.org/a.zip")});
    QDragEnterEvent webEnter(QPoint(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(source, &webEnter);
    EXPECT_FALSE(webEnter.isAccepted());
    // Sent although the enter event was refused, to show that the drop handler turns the data away
    // by itself.
    QDropEvent webDrop(QPointF(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(source, &webDrop);
    EXPECT_EQ(source->text(), "/data/first.zip");
}

TEST_F(MainForm, BrowsingForTheSource) {
    SaveSetting(store, [] {
        TSetting s;
        s.OpenFilterIndex = 2;
        return s;
    }());
    Open();
    // An empty choice stands for a cancelled dialog. The first click uses it up, and the second
    // click gets the choice queued after it.
    dialogs.fileChoices.push_back(std::nullopt);
    Find<QPushButton>("btnSrcMore")->click();
    dialogs.fileChoices.push_back(TFileChoice{{"/data/setup.exe"}, 3});
    Find<QPushButton>("btnSrcMore")->click();
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    const TFileRequest& request = dialogs.fileRequests[0];
    EXPECT_EQ(request.kind, TFileRequest::TKind::kOpen);
    EXPECT_EQ(request.filter, "Zip files (*.zip)|*.zip|Self extracting files (*.exe)|*.exe|All files (*.*)|*.*");
    EXPECT_EQ(request.filterIndex, 2);
    EXPECT_EQ(dialogs.fileRequests[1].filterIndex, 2);  // the cancelled dialog changed nothing
    EXPECT_EQ(Find<QLineEdit>("txtSrcFile")->text(), "/data/setup.exe");
    EXPECT_EQ(Find<QLineEdit>("txtDstFile")->text(), "/data/setup_fixed.exe");
    // The accepted dialog's file type reaches the settings at once, without closing the window.
    // Types count from 1, so 3 is "All files" in the filter text above.
    EXPECT_EQ(form->Setting().OpenFilterIndex, 3);
}

TEST_F(MainForm, BrowsingForTheTarget) {
    Open();
    dialogs.fileChoices.push_back(TFileChoice{{"/data/out.exe"}, 2});
    Find<QPushButton>("btnDstMore")->click();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const TFileRequest& request = dialogs.fileRequests[0];
    EXPECT_EQ(request.kind, TFileRequest::TKind::kSave);
    EXPECT_EQ(request.filter, "Zip files (*.zip)|*.zip|Self extracting files (*.exe)|*.exe");
    // No stored settings, so the first file type is preselected; the type chosen in the dialog, 2,
    // is what gets saved at shut-down.
    EXPECT_EQ(request.filterIndex, 1);
    EXPECT_EQ(request.fileName, "");
    EXPECT_TRUE(request.promptOverwrite);
    // The request carries a rule to call and not a fixed extension, so it has to be present before
    // the next lines call it.
    ASSERT_TRUE(request.defaultExtension);
    EXPECT_EQ(request.defaultExtension(1), "zip");
    EXPECT_EQ(request.defaultExtension(2), "exe");
    EXPECT_EQ(Find<QLineEdit>("txtDstFile")->text(), "/data/out.exe");
    form.reset();
    EXPECT_EQ(LoadSetting(store).SaveFilterIndex, 2);
}

TEST_F(MainForm, TemporaryFolderHelpAndLinks) {
    Open();
    auto* tempDir = Find<QLineEdit>("txtTempDir");
    const QString before = tempDir->text();
    // No folder is queued yet, so this dialog ends without a choice and the box must keep its
    // text. Its title is still recorded, which is why two titles are expected below.
    Find<QPushButton>("btnMoreDir")->click();
    EXPECT_EQ(tempDir->text(), before);
    dialogs.folderChoices.push_back("/srv/scratch");
    Find<QPushButton>("btnMoreDir")->click();
    EXPECT_EQ(tempDir->text(), "/srv/scratch");
    EXPECT_EQ(dialogs.folderTitles,
              (std::vector<std::string>{"Select directory for temporary files:", "Select directory for temporary files:"}));

    Find<QPushButton>("btnHelp")->click();
    auto* homepage = Find<QLabel>("labHomepage");
    auto* email = Find<QLabel>("labEmail");
    QTest::mouseClick(homepage, Qt::LeftButton);
    QTest::mouseClick(email, Qt::LeftButton);
    // Expected targets are built from the labels' own texts, so rewording a label does not break
    // the test. The address alone gets a "mailto:" prefix.
    EXPECT_EQ(dialogs.shellTargets, (std::vector<std::string>{"/opt/kelvane/tovik.html", homepage->text().toStdString(),
                                                              "mailto:" + email->text().toStdString()}));
    EXPECT_EQ(homepage->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(homepage->font().underline());
}

// The start-up order: the clip is loaded, 16 frames of 48 by 48 at 200 ms,
// and stands still; the stored options reach the boxes before the rules
// run, so a stored padding mark survives a checked stub box.
TEST_F(MainForm, StartUpLoadsTheClipAndThenTheOptions) {
    TSetting stored;
    stored.TovikStub = true;
    stored.AddPadding = true;
    stored.CrossRef = false;
    stored.RepairGap = true;
    SaveSetting(store, stored);
    Open();
    auto* animation = Find<TAnimation>("Animate");
    EXPECT_EQ(animation->FrameCount(), 16);
    EXPECT_EQ(animation->FrameMilliseconds(), 200);
    EXPECT_FALSE(animation->Active());
    EXPECT_EQ(animation->pixmap().size(), QSize(48, 48));
    // Had the stub rule run after the boxes were filled, it would have cleared this mark, as a
    // click on the stub box does. The gap rule does take effect, so the stored gap mark below is
    // gone.
    EXPECT_TRUE(Find<QCheckBox>("chkPadding")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chkPadding")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>("chkRepairGap")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chkRepairGap")->isEnabled());
}

// An error that escapes the command (here from the result box) still
// leaves the button, the flag and the animation idle.
TEST_F(MainForm, EscapingErrorRestoresTheIdleState) {
    const std::string source = dir / "notes.txt";
    test::WriteFileBytes(source, test::ToBytes("no archive in here"));
    Open();
    // Also fills the empty target, so the command has both names it needs.
    Find<QLineEdit>("txtSrcFile")->setText(QString::fromStdString(source));
    dialogs.onMessage = [](const TMessage&) { throw std::runtime_error("the box failed"); };
    // Called directly and not through a click, because Qt does not support exceptions passing
    // through its signal and event delivery.
    EXPECT_THROW(form->btnRepairClick(), std::runtime_error);
    EXPECT_FALSE(form->RepairRunning());
    EXPECT_EQ(Find<QPushButton>("btnRepair")->text(), "&Start Repair");
    EXPECT_FALSE(Find<TAnimation>("Animate")->Active());
}

// The save dialog asks for the default extension again whenever the user
// changes the file type: the target's and the log's each by their own rule.
TEST_F(MainForm, SaveDialogTypeChange) {
    Open();
    // Both dialogs are cancelled; the test needs only the requests they were given, whose
    // extension rules are called after the dialogs have ended.
    dialogs.fileChoices.push_back(std::nullopt);
    Find<QPushButton>("btnDstMore")->click();
    dialogs.fileChoices.push_back(std::nullopt);
    Find<QPushButton>("btnSaveLog")->click();
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    // Each row holds a file type index, the target's extension and the log's. Index 2 tells the
    // two rules apart most clearly: "exe" for the target, nothing for the log.
    const std::tuple<int, const char*, const char*> types[] = {{1, "zip", "log"}, {2, "exe", ""}, {3, "", ""}};
    for (const auto& [index, target, log] : types) {
        EXPECT_EQ(dialogs.fileRequests[0].defaultExtension(index), target) << index;
        EXPECT_EQ(dialogs.fileRequests[1].defaultExtension(index), log) << index;
    }
}

}  // namespace
}  // namespace kelvane
