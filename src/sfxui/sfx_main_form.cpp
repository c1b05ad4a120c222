/*
 * Connects the Qt window to TUnzipRun: btnUnzipClick passes the archive, the folder and the
 * overwrite box to run_, then shows the tally or the failure. The run works on the window's own
 * thread and calls back into AskOverwrite, AskPassword and the meter. Since the meter handles
 * pending events, other handlers can run in the middle of an extraction. The flags in run_ join
 * the two sides: UnzipRunning tells FormClose to ask first, and AbortRequested tells both the run
 * to stop and btnUnzipClick to quit the program.
 */
#include "sfxui/sfx_main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "dialogs/dialogs.h"
#include "platform/events.h"
#include "platform/exceptions.h"
#include "sfxui/about_box.h"
#include "sfxui/control_names.h"
#include "sfxui/overwrite_choice.h"
#include "sfxui/pwd_form.h"

namespace kelvane {

namespace {

// A password is asked for again and again until the user gives the right
// one; Cancel keeps the last one, so it is this limit that ends the asking.
constexpr uint8_t kWindowPasswordRetries = 255;

constexpr int kMeterHeight = 11;

// Pairs a message box button with the answer the run understands. AskOverwrite uses the same table
// to build the question and to translate the reply, so the two cannot drift apart.
struct TOverwriteButton {
    TMessageButton button;
    TOverwriteAnswer answer;
};

// In the order the question shows them.
constexpr TOverwriteButton kOverwriteButtons[] = {
    {TMessageButton::kYes, TOverwriteAnswer::kYes},
    {TMessageButton::kNo, TOverwriteAnswer::kNo},
    {TMessageButton::kNoToAll, TOverwriteAnswer::kNoToAll},
    {TMessageButton::kYesToAll, TOverwriteAnswer::kYesToAll},
};

// The hourglass and a disabled Unzip button while a run is under way.
class TBusyWindow {
public:
    explicit TBusyWindow(QPushButton* button) : button_(button) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        button_->setEnabled(false);
    }
    // Runs on a throw as well. Qt keeps override cursors on a stack, so the one pushed by the
    // constructor must be popped exactly once.
    ~TBusyWindow() {
        button_->setEnabled(true);
        QApplication::restoreOverrideCursor();
    }
    TBusyWindow(const TBusyWindow&) = delete;
    TBusyWindow& operator=(const TBusyWindow&) = delete;

private:
    QPushButton* button_;
};

// The final count; when anything was missed, which entries and why.
TMessage FinalCountBox(const TRunTally& tally) {
    TMessage message;
    message.caption = kSfxTitle;
    message.text = FinalCountMessage(tally);
    message.icon = TMessageIcon::kNone;
    if (tally.missed == 0) return message;
    message.icon = TMessageIcon::kWarning;
    message.text += "\n\nNot unzipped:";
    for (const std::string& line : tally.misses) message.text += "\n" + line;
    // The tally lists a limited number of misses but counts further ones: with 25 missed and 10
    // listed, the last line reads "... and 15 more".
    const auto unlisted = tally.missed - static_cast<int32_t>(tally.misses.size());
    if (unlisted > 0) message.text += "\n... and " + std::to_string(unlisted) + " more";
    return message;
}

}  // namespace

TMeterBar::TMeterBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    setFixedHeight(kMeterHeight);
    QPalette colours = palette();
    colours.setColor(QPalette::Highlight, QColor(0, 0, 128));
    // The empty part of the bar is painted with Base, so giving it the Button colour lets it blend
    // into the window.
    colours.setColor(QPalette::Base, colours.color(QPalette::Button));
    setPalette(colours);
}

void TMeterBar::SetPosition(uint8_t percent) {
    // Values from 100 upward map to 0: 99 shows as 99, 100 as an empty bar.
    const int shown = percent >= 100 ? 0 : percent;
    // A repeated value stops here, so a long run of reports within the same percent costs neither
    // a repaint nor an event round.
    if (shown == value()) return;
    setValue(shown);
    repaint();
    // The window's handlers can run inside this call while an entry is still being extracted, so
    // they must not assume that the run is idle.
    ProcessPendingEvents();
}

// KzUnZipper is declared before run_ and so exists when run_ stores a reference to it and installs
// its callbacks. run_ also gets *this as its prompts while the window is still under construction,
// which works because it just keeps the reference until a run starts.
TSfxMainForm::TSfxMainForm(TDialogs& dialogs, const TRegistryStore& store, std::string archive,
                           const std::string& programName, TModalRun showModal, QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs),
      store_(store),
      archive_(std::move(archive)),
      showModal_(std::move(showModal)),
      run_(KzUnZipper, *this) {
    labPrompt = new QLabel(this);
    Label1 = new QLabel("Unzip to &folder:", this);
    txtFolder = new QLineEdit(this);
    btnMore = new QPushButton("...", this);
    chkOverwrite = new QCheckBox("&Overwrite files without prompting", this);
    KzMeter = new TMeterBar(this);
    btnUnzip = new QPushButton("&Unzip", this);
    btnClose = new QPushButton("&Close", this);
    btnAbout = new QPushButton("&About", this);
    labPrompt->setWordWrap(true);
    labPrompt->setMinimumWidth(213);
    Label1->setBuddy(txtFolder);
    // The width is taken from the height hint, which makes the "..." button roughly square.
    btnMore->setFixedWidth(btnMore->sizeHint().height());
    btnUnzip->setDefault(true);
    NameControls({{labPrompt, "labPrompt"}, {Label1, "Label1"}, {txtFolder, "txtFolder"}, {btnMore, "btnMore"},
                  {chkOverwrite, "chkOverwrite"}, {KzMeter, "KzMeter"}, {btnUnzip, "btnUnzip"},
                  {btnClose, "btnClose"}, {btnAbout, "btnAbout"}});
    // The meter is a child widget of this window. Members are destroyed before the QWidget base
    // deletes its children, so the unzipper is gone before the meter it points to.
    KzUnZipper.ArchiveProgressMeter = KzMeter;
    KzUnZipper.ExtractOptions = eoCreateDirs | eoRestorePath;
    KzUnZipper.PasswordRetries = kWindowPasswordRetries;

    connect(btnMore, &QPushButton::clicked, this, &TSfxMainForm::btnMoreClick);
    connect(btnUnzip, &QPushButton::clicked, this, &TSfxMainForm::btnUnzipClick);
    connect(btnClose, &QPushButton::clicked, this, &TSfxMainForm::btnCloseClick);
    connect(btnAbout, &QPushButton::clicked, this, &TSfxMainForm::btnAboutClick);

    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(0);
    folderRow->addWidget(txtFolder);
    folderRow->addWidget(btnMore);
    auto* left = new QVBoxLayout;
    left->addWidget(labPrompt);
    left->addWidget(Label1);
    left->addLayout(folderRow);
    left->addWidget(chkOverwrite);
    left->addWidget(KzMeter);
    left->addStretch();
    auto* right = new QVBoxLayout;
    for (QPushButton* button : {btnUnzip, btnClose, btnAbout}) right->addWidget(button);
    right->addStretch();
    auto* columns = new QHBoxLayout(this);
    columns->addLayout(left, 1);
    columns->addLayout(right);
    setTabOrder(txtFolder, btnMore);
    setTabOrder(btnMore, chkOverwrite);
    setTabOrder(chkOverwrite, btnUnzip);
    setTabOrder(btnUnzip, btnClose);
    setTabOrder(btnClose, btnAbout);

    // Comes last because it writes to the controls created above.
    FormCreate(programName);
}

void TSfxMainForm::FormCreate(const std::string& programName) {
    const QString name = QString::fromStdString(programName);
    setWindowTitle(QString(kSfxTitle) + " - " + name);
    labPrompt->setText(QString("To unzip all files in %1 to the spcified folder press the Unzip button").arg(name));
    // Left true, this flag would stop a run at its first progress report.
    run_.Flags.AbortRequested = false;
    run_.Flags.UnzipRunning = false;
    txtFolder->setText(QDir::currentPath());
    chkOverwrite->setChecked(LoadOverwriteChoice(store_));
}

void TSfxMainForm::btnUnzipClick() {
    std::optional<std::string> failure;
    {
        TBusyWindow busy(btnUnzip);
        try {
            const TRunTally tally = run_.Run(archive_, txtFolder->text().toStdString(), chkOverwrite->isChecked());
            // The final count shows inside the busy block, so Unzip stays disabled until that box
            // is closed. UnzipRunning is false by now, as Run has already returned.
            dialogs_.ShowMessage(FinalCountBox(tally));
        } catch (const Exception& error) {
            failure = FailureText(error);
        }
    }
    // The window is usable again before the failure is shown.
    if (failure) ShowFailure(*failure);
    // The window was closed during the run and is gone: nothing keeps the
    // program, and no further window close would end it.
    if (run_.Flags.AbortRequested) QCoreApplication::quit();
}

void TSfxMainForm::btnMoreClick() {
    // Without a chosen folder the text box keeps what it had.
    if (const auto folder = dialogs_.ChooseFolder("Unzip to Folder:")) txtFolder->setText(QString::fromStdString(*folder));
}

void TSfxMainForm::btnCloseClick() { close(); }

void TSfxMainForm::btnAboutClick() {
    TAboutBox box(dialogs_, this);
    showModal_(box);
}

void TSfxMainForm::closeEvent(QCloseEvent* event) { FormClose(event); }

// Enter presses the focused button, or else the default one, as a dialog
// window does: a plain window has no default button of its own.
void TSfxMainForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The cast gives null when the focus is on something other than a button, such as the folder
    // box, and Enter then means Unzip. During a run Unzip is disabled, so Enter in the folder box
    // does nothing.
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    QPushButton* button = focused != nullptr ? focused : btnUnzip;
    if (button->isEnabled()) button->click();
}

// Answering No to the question ignores the event and leaves the flags alone, so the run goes on.
// Otherwise AbortRequested is set and the window closes at once, even though the run is still on
// the stack below this call. The run sees the flag at its next progress report, and btnUnzipClick
// then ends the program.
void TSfxMainForm::FormClose(QCloseEvent* event) {
    if (run_.Flags.UnzipRunning) {
        TMessage question;
        question.caption = kSfxTitle;
        question.text = "Abort unzip operation?";
        question.icon = TMessageIcon::kQuestion;
        question.buttons = {TMessageButton::kYes, TMessageButton::kNo};
        question.defaultButton = TMessageButton::kYes;
        question.escapeButton = TMessageButton::kNo;
        if (dialogs_.ShowMessage(question) != TMessageButton::kYes) {
            event->ignore();
            return;
        }
    }
    run_.Flags.AbortRequested = true;
    // Saving is done on the way out and may fail: the error is logged and the close is accepted
    // all the same.
    try {
        SaveOverwriteChoice(store_, chkOverwrite->isChecked());
    } catch (const Exception& error) {
        // The window is going away: there is nothing left to show a box on.
        qWarning("wrenlet: %s", error.Message().c_str());
    }
    event->accept();
}

TOverwriteAnswer TSfxMainForm::AskOverwrite(const std::string& path) {
    TMessage question;
    question.caption = "Confirm";
    question.text = "File '" + path + "' already exists, overwrite it?";
    question.icon = TMessageIcon::kQuestion;
    // Drops whatever a new TMessage holds, so that just the table's buttons appear, in the table's
    // order.
    question.buttons.clear();
    for (const auto& row : kOverwriteButtons) question.buttons.push_back(row.button);
    question.defaultButton = TMessageButton::kYes;
    // Escape and the close button keep the file: replacing it needs a yes.
    question.escapeButton = TMessageButton::kNo;
    const TMessageButton answer = dialogs_.ShowMessage(question);
    for (const auto& row : kOverwriteButtons) {
        if (row.button == answer) return row.answer;
    }
    // A reply outside the table keeps the existing file.
    return TOverwriteAnswer::kNo;
}

// The mask state is carried over to the next dialog after OK and Cancel alike, but the password
// changes on OK alone. After Cancel the run gets back the password it passed in.
void TSfxMainForm::AskPassword(std::string& password) {
    TPwdForm form(this);
    form.SetMasked(PasswordMasked);
    const int result = showModal_(form);
    PasswordMasked = form.Masked();
    if (result == QDialog::Accepted) password = form.Password();
}

void TSfxMainForm::ShowFailure(const std::string& message) {
    TMessage box;
    box.caption = kSfxTitle;
    box.text = AsSentence(message);
    box.icon = TMessageIcon::kError;
    dialogs_.ShowMessage(box);
}

}  // namespace kelvane
