// The self-extractor's window, offscreen: a built wrenlet with an archive
// made by Info-ZIP zip appended (its offsets adjusted by `zip -A`), extracted
// through the window with scripted dialogs and compared with Info-ZIP
// unzip's extraction of the same file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <ostream>

#include "dialogs/link_label.h"
#include "platform/events.h"
#include "platform/registry_store.h"
#include "sfxui/overwrite_choice.h"
#include "sfxui/pwd_form.h"
#include "sfxui/sfx_main_form.h"
#include "support/case_table.h"
#include "support/extracted_tree.h"
#include "support/encrypted_archives.h"
#include "support/find_control.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace kelvane::test {
namespace {

namespace fs = std::filesystem;

// Drives the main window through its own controls and checks the messages, flags, written files
// and stored choice that follow. The fixture builds a self-extractor, Open puts a window on it,
// and Unzip fills in the folder and clicks the button; the run takes place inside that click, so
// results can be read as soon as it returns. Message boxes take their answers from the scripted
// dialogs, modal dialogs from the modalAnswers queue. The process-events hook lets a test watch or
// close the window in the middle of a run.
struct SampleFile {
    std::string name;
    std::string text;
};

const std::vector<SampleFile> kThreeFiles = {
    {"a.txt", "first file\n"}, {"docs/b.txt", "second file, in a folder\n"}, {"docs/deep/c.txt", "third\n"}};

// One answer to a modal dialog of the window: it may work the dialog's
// controls, and returns how the dialog closed.
using ModalAnswer = std::function<int(QDialog&)>;

class SfxWindow : public ::testing::Test {
protected:
    // Uses config, which must therefore stay declared above store: members are constructed in
    // order of declaration.
    SfxWindow() : store(config / "Tovik/registry.reg") {}

    // The mask setting is shared by the whole program and outlives a window. Without this reset, a
    // test that unticks the box would change how the next test's first dialog comes up.
    void SetUp() override { PasswordMasked = true; }

    void TearDown() override {
        // The main window goes first, so whatever is still visible in the loop below is some other
        // window that was left open.
        form.reset();
        // A test's hook may refer to locals of the test body, which are gone by now. Put the plain
        // one back before another test's window can call it.
        SetProcessEventsHook([] { QCoreApplication::processEvents(); });
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(widget->isVisible()) << "a window was left open: " << widget->metaObject()->className();
        }
    }

    // The built wrenlet with zip's archive of `files` behind it, in the
    // order given, each new folder's entry before its first file. Returns
    // the self-extractor's path.
    std::string MakeSelfExtractor(const std::vector<SampleFile>& files, const std::string& password = "") {
        const std::string tree = dir / "tree";
        std::set<std::string> folders;
        std::string names;
        for (const SampleFile& file : files) {
            const fs::path folder = fs::path(file.name).parent_path();
            // For a file without a folder the parent path is empty, and this makes the tree folder
            // itself.
            fs::create_directories(tree + "/" + folder.string());
            fs::path prefix;
            for (const fs::path& part : folder) {
                prefix /= part;
                // insert reports true just the first time a folder is seen, so its entry is named
                // once. kThreeFiles gives a.txt, docs, docs/b.txt, docs/deep, docs/deep/c.txt:
                // five entries for three files.
                if (folders.insert(prefix.string()).second) names += " " + ShellQuote(prefix.string());
            }
            WriteFileBytes(tree + "/" + file.name, ToBytes(file.text));
            names += " " + ShellQuote(file.name);
        }
        const std::string archive = dir / "archive.zip";
        const std::string sfx = dir / "setup.exe";
        const std::string passwordOption = password.empty() ? "" : " -P " + ShellQuote(password);
        // The old archive is removed first because zip adds to an archive that already exists. -X
        // leaves out the extra file attributes.
        const std::string zipCommand =
            "cd " + ShellQuote(tree) + " && rm -f " + ShellQuote(archive) + " && zip -q -X" + passwordOption + " " + ShellQuote(archive) + names;
        if (password.empty()) {
            EXPECT_EQ(RunCommand(zipCommand), 0);
        } else {
            // The classic zip encryption checks a password against very few bits, so a wrong one
            // can pass by chance. The helper is therefore told which wrong passwords these tests
            // try: the empty one and "wrong".
            MakeEncryptedArchive(zipCommand, archive, {"", "wrong"});
        }
        // zip -A rewrites the offsets inside the joined file: an entry at offset 0 of the archive
        // then stands at the length of the wrenlet program.
        EXPECT_EQ(RunCommand("cat " + ShellQuote(WRENLET) + " " + ShellQuote(archive) + " > " + ShellQuote(sfx) +
                             " && zip -q -A " + ShellQuote(sfx)),
                  0);
        return sfx;
    }

    // Entries in the archive as unzip lists them, folders included.
    int EntryCount(const std::string& archive) {
        // The listing has one name to a line, so counting line ends counts entries.
        std::string listing;
        EXPECT_EQ(RunCommand("unzip -Z1 " + ShellQuote(archive), &listing), 0);
        return static_cast<int>(std::count(listing.begin(), listing.end(), '\n'));
    }

    // Replaces any earlier window, so control pointers taken from that one are no longer valid.
    // The callback stands in for running a modal dialog: it notes the title, lets the next queued
    // answer work the controls and passes on the result that answer returns.
    TSfxMainForm& Open(const std::string& archive) {
        form = std::make_unique<TSfxMainForm>(dialogs, store, archive, "setup.exe", [this](QDialog& dialog) {
            modalTitles.push_back(dialog.windowTitle().toStdString());
            // With no answer queued the dialog counts as cancelled, so a run with unexpected
            // dialogs goes on instead of waiting for a user.
            if (modalAnswers.empty()) return static_cast<int>(QDialog::Rejected);
            // Taken off the queue before it is called, so a dialog opened from within the answer
            // would get the next one.
            const ModalAnswer answer = std::move(modalAnswers.front());
            modalAnswers.pop_front();
            return answer(dialog);
        });
        form->show();
        return *form;
    }

    template <class Control>
    Control* Find(const char* name) {
        return FindControl<Control>(*form, name);
    }

    // click() calls the button's handler directly, so this returns after the run is over,
    // including its message boxes. A test has to queue its answers before calling it.
    void Unzip(const std::string& folder) {
        Find<QLineEdit>("txtFolder")->setText(QString::fromStdString(folder));
        Find<QPushButton>("btnUnzip")->click();
    }

    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const TMessage& message : dialogs.messages) texts.push_back(message.text);
        return texts;
    }

    // Stored as "1" or "0", or nothing.
    std::string StoredOverwrite() const {
        const TRegistryValue* value = store.Read().Find(kSfxKey, kOverwriteName);
        return value != nullptr ? value->text : "";
    }

    TempDir dir;
    TempDir config;
    TRegistryStore store;
    ScriptedDialogs dialogs;
    std::deque<ModalAnswer> modalAnswers;
    std::vector<std::string> modalTitles;
    // Declared last and so destroyed first: the window was given dialogs and store, and its modal
    // callback uses the queue and the titles above.
    std::unique_ptr<TSfxMainForm> form;
};

// A password dialog answer: types `password` (unless null), sets the mask
// box as `mask` says (unless null) and closes with `result`; it records
// whether the dialog came up masked.
ModalAnswer PasswordAnswer(const char* password, int result, std::vector<bool>* cameUpMasked = nullptr,
                           std::optional<bool> mask = std::nullopt) {
    // Captures by value because the answer runs long after this function has returned. The vector
    // behind cameUpMasked is held by pointer and must live until the run is over.
    return [=](QDialog& dialog) {
        auto* box = dialog.findChild<QLineEdit*>("txtPwd");
        auto* maskBox = dialog.findChild<QCheckBox*>("chkMask");
        if (cameUpMasked != nullptr) {
            // Recorded before the box is changed below, so it tells the state the dialog opened
            // with.
            cameUpMasked->push_back(maskBox->isChecked());
            EXPECT_EQ(box->echoMode(), maskBox->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
        }
        if (mask) maskBox->setChecked(*mask);
        if (password != nullptr) box->setText(password);
        return result;
    };
}

TEST_F(SfxWindow, StartsWithTheProgramsNameTheCurrentFolderAndTheStoredChoice) {
    // Has to precede Open, as the window takes the stored choice when it is created. False differs
    // from the default, so the check below cannot pass by falling back.
    SaveOverwriteChoice(store, false);
    // No such file is made in this test: the window opens without needing the archive.
    Open(dir / "setup.exe");
    EXPECT_EQ(form->windowTitle().toStdString(), "Tovik Self-Extractor - setup.exe");
    EXPECT_EQ(Find<QLabel>("labPrompt")->text().toStdString(),
              "To unzip all files in setup.exe to the spcified folder press the Unzip button");
    EXPECT_EQ(Find<QLineEdit>("txtFolder")->text().toStdString(), fs::current_path().string());
    EXPECT_FALSE(Find<QCheckBox>("chkOverwrite")->isChecked());
    EXPECT_EQ(Find<QLabel>("Label1")->buddy(), Find<QLineEdit>("txtFolder"));
    EXPECT_TRUE(Find<QPushButton>("btnUnzip")->isDefault());
    const TSfxFlags& flags = form->Flags();
    EXPECT_FALSE(flags.UnzipRunning || flags.AbortRequested || flags.OverwriteAll || flags.SkipAll);
}

TEST_F(SfxWindow, TheCheckBoxIsStoredOnlyWhenTheWindowCloses) {
    Open(dir / "setup.exe");
    EXPECT_TRUE(Find<QCheckBox>("chkOverwrite")->isChecked()) << "nothing stored means checked";
    Find<QCheckBox>("chkOverwrite")->setChecked(false);
    // Unticking alone has written nothing yet; the value appears after btnClose below.
    EXPECT_EQ(StoredOverwrite(), "");
    Find<QPushButton>("btnClose")->click();
    EXPECT_FALSE(form->isVisible());
    // Closing raises the abort flag even when no run is under way.
    EXPECT_TRUE(form->Flags().AbortRequested);
    EXPECT_EQ(StoredOverwrite(), "0");
    EXPECT_TRUE(dialogs.messages.empty()) << "an idle window closes without a question";

    Open(dir / "setup.exe");
    EXPECT_FALSE(Find<QCheckBox>("chkOverwrite")->isChecked());
    form->close();
}

TEST_F(SfxWindow, ExtractsWhatUnzipExtractsAndCountsEveryEntry) {
    const std::string sfx = MakeSelfExtractor(kThreeFiles);
    ASSERT_EQ(UnzipInto(sfx, dir / "by-unzip"), 0);
    bool sawRunning = false;
    // The flag is down again once Unzip returns, so it has to be caught during the run and kept.
    // The hook looks up form when it is called, which is why it can be set before Open. It must
    // still process events itself, as it replaces the default hook.
    SetProcessEventsHook([&] {
        sawRunning = sawRunning || form->Flags().UnzipRunning;
        QCoreApplication::processEvents();
    });
    Open(sfx);
    // A folder that does not exist yet is made with its parents.
    Unzip(dir / "new/target");

    ASSERT_EQ(dialogs.messages.size(), 1u);
    const TMessage& count = dialogs.messages[0];
    EXPECT_EQ(count.caption, "Tovik Self-Extractor");
    // Folder entries count too, so for kThreeFiles the message speaks of 5 files, not 3.
    EXPECT_EQ(count.text, std::to_string(EntryCount(sfx)) + " file(s) unzipped successfully");
    EXPECT_EQ(count.icon, TMessageIcon::kNone);
    EXPECT_EQ(count.buttons, std::vector<TMessageButton>{TMessageButton::kOk});
    EXPECT_EQ(ExtractedTree(dir / "new/target"), ExtractedTree(dir / "by-unzip"));
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(form->Flags().UnzipRunning);
    EXPECT_TRUE(Find<QPushButton>("btnUnzip")->isEnabled());
    form->close();
}

TEST_F(SfxWindow, AFailedRunShowsTheFailureBoxAndLeavesTheWindowUsable) {
    // An executable image with no end record anywhere in it.
    Bytes image = ToBytes("MZ");
    const Bytes rest = PatternBytes(4000);
    image.insert(image.end(), rest.begin(), rest.end());
    WriteFileBytes(dir / "bare.exe", image);
    Open(dir / "bare.exe");
    Unzip(dir / "out");
    // Enter in the folder box presses Unzip.
    QTest::keyClick(Find<QLineEdit>("txtFolder"), Qt::Key_Return);
    // One box from the click and one from the key press: the second shows that the window could
    // start another run after the failure.
    ASSERT_EQ(dialogs.messages.size(), 2u);
    for (const TMessage& box : dialogs.messages) {
        EXPECT_EQ(box.caption, "Tovik Self-Extractor");
        EXPECT_EQ(box.text, "Invalid file - not a PKZip file.");
        EXPECT_EQ(box.icon, TMessageIcon::kError);
    }
    EXPECT_TRUE(Find<QPushButton>("btnUnzip")->isEnabled());
    EXPECT_FALSE(form->Flags().UnzipRunning);
    form->close();
}

TEST_F(SfxWindow, TheFolderChooserReplacesTheFolderUnlessCancelled) {
    Open(dir / "setup.exe");
    // The second choice, nullopt, stands for a cancelled chooser; the folder from the first must
    // then stay.
    dialogs.folderChoices = {std::string("/chosen/folder"), std::nullopt};
    Find<QPushButton>("btnMore")->click();
    EXPECT_EQ(Find<QLineEdit>("txtFolder")->text().toStdString(), "/chosen/folder");
    Find<QPushButton>("btnMore")->click();
    EXPECT_EQ(Find<QLineEdit>("txtFolder")->text().toStdString(), "/chosen/folder");
    EXPECT_EQ(dialogs.folderTitles, (std::vector<std::string>{"Unzip to Folder:", "Unzip to Folder:"}));
    form->close();
}

TEST_F(SfxWindow, TheAboutBoxOpensItsLinksThroughTheShell) {
    Open(dir / "setup.exe");
    modalAnswers.push_back([](QDialog& box) {
        EXPECT_EQ(box.findChild<QLabel*>("ProductName")->text(), "Kelvane Self-Extractor");
        EXPECT_EQ(box.findChild<QLabel*>("Version")->text(), "Version: 1.4");
        // Raises the links' signal directly instead of aiming mouse clicks at them. The targets
        // are then found in dialogs.shellTargets.
        for (const char* link : {"labHomepage", "labEmail"}) emit box.findChild<TLinkLabel*>(link)->clicked();
        return static_cast<int>(QDialog::Accepted);
    });
    Find<QPushButton>("btnAbout")->click();
    EXPECT_EQ(modalTitles, std::vector<std::string>{"About Self-Extractor"});
    EXPECT_EQ(dialogs.shellTargets, (std::vector<std::string>{kHomepage, std::string("mailto:") + kSupportEmail}));
    form->close();
}

// Overwrite questions: three existing files, the answers given, and what
// becomes of each file.
struct OverwriteCase {
    const char* name;
    bool checkBox;
    std::vector<TMessageButton> answers;  // beyond these the question is closed (Escape)
    // Counts the overwrite questions alone; the box that ends the run comes on top.
    size_t questions;
    std::vector<bool> replaced;  // a.txt, docs/b.txt, docs/deep/c.txt
    bool overwriteAll;
    bool skipAll;
    friend void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << c.name; }
};

// SfxWindow is already a gtest Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class SfxOverwrite : public SfxWindow, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(SfxOverwrite, AnswersHoldAsGiven) {
    const OverwriteCase& c = GetParam();
    const std::string sfx = MakeSelfExtractor(kThreeFiles);
    const std::string target = dir / "target";
    for (const SampleFile& file : kThreeFiles) {
        fs::create_directories(fs::path(target + "/" + file.name).parent_path());
        // "old" differs from the text of all three samples, so the content afterwards tells
        // whether a file was replaced.
        WriteFileBytes(target + "/" + file.name, ToBytes("old"));
    }
    Open(sfx);
    Find<QCheckBox>("chkOverwrite")->setChecked(c.checkBox);
    // Queued before Unzip, since the questions are asked and answered inside that call.
    dialogs.answers.assign(c.answers.begin(), c.answers.end());
    Unzip(target);

    ASSERT_EQ(dialogs.messages.size(), c.questions + 1);
    // Question i belongs to file i: files are asked about in archive order from the first, and
    // after a "to all" answer no more questions follow.
    for (size_t i = 0; i < c.questions; ++i) {
        const TMessage& question = dialogs.messages[i];
        EXPECT_EQ(question.caption, "Confirm");
        EXPECT_EQ(question.text, "File '" + target + "/" + kThreeFiles[i].name + "' already exists, overwrite it?");
        EXPECT_EQ(question.icon, TMessageIcon::kQuestion);
        EXPECT_EQ(question.buttons, (std::vector<TMessageButton>{TMessageButton::kYes, TMessageButton::kNo,
                                                                 TMessageButton::kNoToAll, TMessageButton::kYesToAll}));
    }
    // The two folder entries count as unzipped in any case. With one file replaced, 5 - 3 + 1
    // gives "3 of 5"; with none it is "2 of 5". Just the first line is compared, as further lines
    // may follow it.
    const auto replaced = std::count(c.replaced.begin(), c.replaced.end(), true);
    EXPECT_EQ(dialogs.messages.back().text.substr(0, dialogs.messages.back().text.find('\n')),
              replaced == 3 ? std::to_string(EntryCount(sfx)) + " file(s) unzipped successfully"
                            : std::to_string(EntryCount(sfx) - 3 + replaced) + " of " + std::to_string(EntryCount(sfx)) + " file(s) unzipped");
    for (size_t i = 0; i < kThreeFiles.size(); ++i) {
        SCOPED_TRACE(kThreeFiles[i].name);
        EXPECT_EQ(ReadFileBytes(target + "/" + kThreeFiles[i].name), ToBytes(c.replaced[i] ? kThreeFiles[i].text : "old"));
    }
    EXPECT_EQ(form->Flags().OverwriteAll, c.overwriteAll);
    EXPECT_EQ(form->Flags().SkipAll, c.skipAll);
    form->close();
}

using B = TMessageButton;
// A ticked check box leaves both "to all" flags down, as they record answers to a question. In the
// last row one No is queued and the other two questions are closed: both keep their file, and a
// closed question does not silence the next.
INSTANTIATE_TEST_SUITE_P(
    Answers, SfxOverwrite,
    ::testing::Values(
        OverwriteCase{"check_box_asks_nothing", true, {}, 0, {true, true, true}, false, false},
        OverwriteCase{"yes_to_all_replaces_the_rest_unasked", false, {B::kYesToAll}, 1, {true, true, true}, true, false},
        OverwriteCase{"no_to_all_keeps_the_rest_unasked", false, {B::kNoToAll}, 1, {false, false, false}, false, true},
        OverwriteCase{"yes_then_no_to_all", false, {B::kYes, B::kNoToAll}, 2, {true, false, false}, false, true},
        OverwriteCase{"no_then_yes_to_all", false, {B::kNo, B::kYesToAll}, 2, {false, true, true}, true, false},
        OverwriteCase{"closed_question_keeps", false, {B::kNo}, 3, {false, false, false}, false, false}),
    RowName());

TEST_F(SfxWindow, ToAllAnswersLastOneRun) {
    const std::string sfx = MakeSelfExtractor(kThreeFiles);
    Open(sfx);
    Find<QCheckBox>("chkOverwrite")->setChecked(false);
    Unzip(dir / "target");
    // This run sets SkipAll. If the flag lived on, the third run would ask nothing.
    dialogs.answers = {B::kNoToAll};
    Unzip(dir / "target");
    dialogs.answers = {B::kNo, B::kNo, B::kNo};
    Unzip(dir / "target");
    // First run: no file existed. Second: one question. Third: asked anew.
    EXPECT_EQ(dialogs.messages.size(), 1u + 2u + 4u);
    // The last run was answered with plain No three times, so the flag is down only if the second
    // run's answer was dropped.
    EXPECT_FALSE(form->Flags().SkipAll);
    form->close();
}

TEST_F(SfxWindow, TheMaskBoxIsRememberedFromOneDialogToTheNext) {
    const std::string sfx = MakeSelfExtractor(kThreeFiles, "secret");
    // The reference tree is made by unzip with the right password given on its command line.
    ASSERT_EQ(RunCommand("unzip -qq -P secret " + ShellQuote(sfx) + " -d " + ShellQuote(dir / "by-unzip")), 0);
    std::vector<bool> cameUpMasked;
    // The first answer gives a wrong password and unticks the box; the second leaves the box
    // alone, so its recorded state is what the first dialog left behind.
    modalAnswers = {PasswordAnswer("wrong", QDialog::Accepted, &cameUpMasked, false),
                    PasswordAnswer("secret", QDialog::Accepted, &cameUpMasked)};
    Open(sfx);
    Unzip(dir / "target");
    EXPECT_EQ(cameUpMasked, (std::vector<bool>{true, false}));
    EXPECT_FALSE(PasswordMasked);
    EXPECT_EQ(modalTitles, (std::vector<std::string>{"Please enter the password", "Please enter the password"}))
        << "later entries are tried with the last password first";
    EXPECT_EQ(ExtractedTree(dir / "target"), ExtractedTree(dir / "by-unzip"));
    form->close();
}

TEST_F(SfxWindow, CancelTriesTheSamePasswordAgainAndKeepsTheMaskAsLeft) {
    const std::string sfx = MakeSelfExtractor({kThreeFiles[0]}, "secret");
    std::vector<bool> cameUpMasked;
    // The first cancel leaves the empty password; the box is unticked on
    // the way out all the same.
    modalAnswers = {PasswordAnswer("typed but cancelled", QDialog::Rejected, &cameUpMasked, false),
                    PasswordAnswer(nullptr, QDialog::Rejected, &cameUpMasked, true),
                    PasswordAnswer("secret", QDialog::Accepted, &cameUpMasked)};
    Open(sfx);
    Unzip(dir / "target");
    // The first dialog comes up masked and is unticked, the second comes up unmasked and is
    // ticked, the third is masked again: a cancelled dialog still passes on its mask state. The
    // text typed before a cancel is not used.
    EXPECT_EQ(cameUpMasked, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ReadFileBytes(dir / "target/a.txt"), ToBytes(kThreeFiles[0].text));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"1 file(s) unzipped successfully"});
    form->close();
}

TEST_F(SfxWindow, CancellingEveryDialogEndsTheEntryAfter255Tries) {
    const std::string sfx = MakeSelfExtractor({kThreeFiles[0]}, "secret");
    // No answers are queued, so the callback rejects every dialog and the empty password is tried
    // again and again until the limit.
    Open(sfx);
    Unzip(dir / "target");
    EXPECT_EQ(modalTitles.size(), 255u);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"0 of 1 file(s) unzipped\n\nNot unzipped:\na.txt: Cannot extract file - invalid password"})
        << "a failed entry is named with its reason";
    EXPECT_EQ(dialogs.messages.back().icon, TMessageIcon::kWarning);
    EXPECT_FALSE(fs::exists(dir / "target/a.txt"));
    form->close();
}

// Closes the window once a run is under way, from the events the meter lets
// the window process; true once it did.
class CloseDuringRun {
public:
    // The hook keeps this object's address and a reference to the fixture's pointer. The object
    // must therefore stay alive, and in place, while a run can call the hook. Create it after
    // Open, since the hook follows form without a null check.
    explicit CloseDuringRun(std::unique_ptr<TSfxMainForm>& form) {
        SetProcessEventsHook([this, &form] {
            if (!closed && form->Flags().UnzipRunning) {
                // Set before close(), because closing asks a question and may let events run,
                // which would enter the hook again and close a second time.
                closed = true;
                form->close();
            }
            // Still needed while closing: this hook stands in for the default one, and without the
            // call the window would get no events during a run.
            QCoreApplication::processEvents();
        });
    }
    bool closed = false;
};

// Twenty small files leave plenty of entries to go when the close arrives. The names run from
// file100.txt to file119.txt, so the number is three digits wide in all of them and can be cut out
// at a fixed place.
std::vector<SampleFile> ManyFiles() {
    std::vector<SampleFile> files;
    for (int i = 0; i < 20; ++i) files.push_back({"file" + std::to_string(100 + i) + ".txt", std::to_string(i) + "\n"});
    return files;
}

TEST_F(SfxWindow, ClosingDuringARunAndAnsweringNoLetsItFinish) {
    const std::string sfx = MakeSelfExtractor(ManyFiles());
    Open(sfx);
    CloseDuringRun closer(form);
    // The target is new, so no overwrite question can use up this answer; it goes to the abort
    // question.
    dialogs.answers = {B::kNo};
    Unzip(dir / "target");
    EXPECT_TRUE(closer.closed);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    const TMessage& question = dialogs.messages[0];
    EXPECT_EQ(question.caption, "Tovik Self-Extractor");
    EXPECT_EQ(question.text, "Abort unzip operation?");
    EXPECT_EQ(question.icon, TMessageIcon::kQuestion);
    EXPECT_EQ(question.buttons, (std::vector<TMessageButton>{TMessageButton::kYes, TMessageButton::kNo}));
    EXPECT_EQ(dialogs.messages[1].text, "20 file(s) unzipped successfully");
    EXPECT_EQ(FileNames(dir / "target").size(), 20u);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Flags().AbortRequested);
    // The window stayed open after the No, and the choice is stored on closing, so there is
    // nothing yet.
    EXPECT_EQ(StoredOverwrite(), "");
    form->close();
}

TEST_F(SfxWindow, ClosingDuringARunAndAnsweringYesAbortsIt) {
    const std::string sfx = MakeSelfExtractor(ManyFiles());
    Open(sfx);
    // Unticked because the default is checked: the "0" at the end can come only from this window
    // storing its state.
    Find<QCheckBox>("chkOverwrite")->setChecked(false);
    CloseDuringRun closer(form);
    dialogs.answers = {B::kYes};
    Unzip(dir / "target");
    EXPECT_TRUE(closer.closed);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->Flags().AbortRequested);
    EXPECT_FALSE(form->Flags().UnzipRunning);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Abort unzip operation?", "Process aborted by user."}));
    EXPECT_EQ(dialogs.messages.back().icon, TMessageIcon::kError);
    const std::vector<std::string> written = FileNames(dir / "target");
    // How many files come out depends on when the hook ran, so the test asks merely for fewer than
    // all.
    EXPECT_LT(written.size(), 20u);
    // An abort may leave files missing but none cut short: whatever is there must have its full
    // content.
    for (const std::string& name : written) {
        // For "file107.txt" the three characters from position 4 are "107", which gives 7 and the
        // expected text "7\n".
        const int i = std::stoi(name.substr(4, 3)) - 100;
        EXPECT_EQ(ReadFileBytes(dir / "target/" + name), ToBytes(std::to_string(i) + "\n")) << name;
    }
    EXPECT_EQ(StoredOverwrite(), "0");
}

// With its window gone the program must end by itself once the last box is
// answered: the event loop the program runs returns, here as there.
TEST_F(SfxWindow, AnAbortedRunEndsTheProgramAfterTheLastBox) {
    const std::string sfx = MakeSelfExtractor(ManyFiles());
    Open(sfx);
    CloseDuringRun closer(form);
    dialogs.answers = {B::kYes};
    // The run has to start from inside the event loop, so it is queued to fire once exec() is
    // going. With the form as context, the call is dropped if the form is destroyed first.
    QTimer::singleShot(0, form.get(), [this] { Unzip(dir / "target"); });
    // If the closed window did not end the loop, this call would not return, so a failure here
    // shows as a hanging test.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(closer.closed);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Abort unzip operation?", "Process aborted by user."}));
}

}  // namespace
}  // namespace kelvane::test
