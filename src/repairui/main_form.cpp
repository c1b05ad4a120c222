/*
 * Builds the window and runs the single and the batch repair inside their click handlers, while
 * the engine keeps processing events. host_.RepairRunning ties this together: a command sets it, a
 * second Start click or a close request clears it, and the command further down the stack then
 * winds up. Options go from the store to the pages, from there through SyncOptions to
 * host_.Options, and back to the store at shut-down. A close asked for during a pass waits in
 * closePending_ until the command calls CloseIfPending.
 */
#include "repairui/main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include "dialogs/dialogs.h"
#include "engine/progress_pacer.h"
#include "engine/repair_command.h"
#include "engine/repair_report.h"
#include "platform/events.h"
#include "platform/exceptions.h"
#include "repairui/about_page.h"
#include "repairui/accelerators.h"
#include "repairui/advanced_page.h"
#include "repairui/anchors.h"
#include "repairui/animation.h"
#include "repairui/batch_page.h"
#include "repairui/batch_run.h"
#include "repairui/file_list.h"
#include "repairui/gauge.h"
#include "repairui/options_page.h"
#include "repairui/page_layout.h"
#include "repairui/repair_page.h"
#include "repairui/results_view.h"
#include "repairui/setting.h"

namespace kelvane {

namespace {

constexpr int kFrameMilliseconds = 200;

// These are tab indexes and must match the order of the addTab calls in CreateControls; a tab put
// in between shifts the ones after it.
enum TPage { kRepairPage = 0, kBatchPage = 1, kOptionsPage = 2, kAdvancedPage = 3, kAboutPage = 4 };

}  // namespace

// The order matters: ConnectHandlers and FormCreate use the control pointers, which are null until
// CreateControls has run. As the handlers are connected first, boxes that change while FormCreate
// fills the pages already call SyncOptions; its own call after both pages are filled settles the
// result.
TMainForm::TMainForm(TDialogs& dialogs, const TRegistryStore& store, const std::vector<std::string>& arguments,
                     std::string helpFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      store_(store),
      commandLine_(ParseCommandLine(arguments)),
      helpFile_(std::move(helpFile)) {
    CreateControls();
    ConnectHandlers();
    FormCreate();
}

// The controls are still alive here, since QWidget deletes its children only after this body has
// run. FormDestroy needs that to read the boxes.
TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::CreateControls() {
    // The window may grow, never below the size its controls are placed for.
    resize(kClientSize);
    setMinimumSize(kClientSize);
    imgBanner = new QLabel(this);
    imgBanner->setGeometry(kBannerRect);
    imgBanner->setPixmap(QPixmap(":/tovik/banner.png"));
    imgBanner->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A wider window carries the banner's edge colour on to its right.
    imgBanner->setAutoFillBackground(true);
    const QImage banner = imgBanner->pixmap().toImage();
    QPalette fill = imgBanner->palette();
    // The sample is the last column at half height: a banner of 600 by 60 would give pixel (599,
    // 30).
    fill.setColor(QPalette::Window, banner.pixelColor(banner.width() - 1, banner.height() / 2));
    imgBanner->setPalette(fill);

    pcMain = new QTabWidget(this);
    pcMain->setObjectName("pcMain");
    pcMain->setGeometry(kPagesRect);
    tsRepair = new TRepairPage(dialogs_, setting_, log_, helpFile_);
    tsBatch = new TBatchPage(dialogs_, setting_);
    tsOptions = new TOptionsPage;
    tsAdvanced = new TAdvancedPage(dialogs_);
    tsAbout = new TAboutPage(dialogs_);
    pcMain->addTab(tsRepair, "&Repair");
    pcMain->addTab(tsBatch, "&Batch Repair");
    pcMain->addTab(tsOptions, "&Options");
    pcMain->addTab(tsAdvanced, "Advanced Options");
    pcMain->addTab(tsAbout, "&About");

    pnlGauge = new TGaugePanel(kGaugePanelRect, this);
    Animate = new TAnimation(this);
    Animate->setObjectName("Animate");
    Animate->setGeometry(QRect(kAnimationOnRepairPage, QSize(kAnimationSize, kAnimationSize)));
    Animate->raise();
    frmResults = new TResultsView(dialogs_, this);
    frmResults->setObjectName("frmResults");
    // A larger window's room goes to the pages; the gauge keeps to the
    // bottom, the animation to the right edge.
    new TAnchors(this, {{imgBanner, kAnchorAcross},
                        {pcMain, kAnchorAll},
                        {pnlGauge, kAnchorLeft | kAnchorRight | kAnchorBottom},
                        {Animate, kAnchorTopRight}});
    new TSharedAccelerators(pcMain);
}

void TMainForm::ConnectHandlers() {
    connect(tsRepair, &TRepairPage::StartClicked, this, &TMainForm::btnRepairClick);
    connect(tsBatch, &TBatchPage::StartClicked, this, &TMainForm::btnBatchRepairClick);
    connect(tsBatch, &TBatchPage::ResultsRequested, this, &TMainForm::ShowResults);
    connect(pcMain, &QTabWidget::currentChanged, this, &TMainForm::pcMainChange);
    // The controls are the live options: a pass reads each at its next use.
    connect(tsOptions, &TOptionsPage::Changed, this, &TMainForm::SyncOptions);
    connect(tsAdvanced, &TAdvancedPage::Changed, this, &TMainForm::SyncOptions);
}

void TMainForm::FormCreate() {
    setWindowTitle(kApplicationTitle);
    pcMain->setCurrentIndex(kRepairPage);
    host_.RepairRunning.store(false);
    host_.RepairLog = &log_;
    host_.ShowError = [this](const Exception& e) { PassFailed(e); };
    host_.Report = &results_;
    // The hook is set outside this object and captures it, so FormDestroy has to take it away
    // again.
    SetScanPositionHook([this](int64_t position, int64_t total) { pnlGauge->ScanPosition(position, total); });
    Animate->SetClip(":/tovik/avi/101", kFrameMilliseconds);
    tsAbout->ShowIcon(QApplication::windowIcon());
    setting_ = LoadSetting(store_);
    tsOptions->Show(setting_);
    tsAdvanced->Show(setting_);
    SyncOptions();
    tsRepair->AcceptFiles(true);
    if (const QScreen* screen = QApplication::primaryScreen()) {
        // Puts the window's centre on the screen's: a centre at (959, 539) less a window centre at
        // (299, 199) moves the corner to (660, 340). Without a primary screen the position is left
        // to the system.
        move(screen->availableGeometry().center() - rect().center());
    }
}

// Both pages write into the same host_.Options, each its own part. setting_ is not touched, so it
// keeps what was loaded apart from what other code changes in it.
void TMainForm::SyncOptions() {
    tsOptions->Read(host_.Options);
    tsAdvanced->Read(host_.Options);
}

void TMainForm::FormDestroy() {
    SetScanPositionHook({});
    SyncOptions();
    TSetting stored = host_.Options;
    // host_.Options is filled by the pages' Read and not copied from setting_, so the two filter
    // indexes are carried over by hand.
    stored.OpenFilterIndex = setting_.OpenFilterIndex;
    stored.SaveFilterIndex = setting_.SaveFilterIndex;
    // This runs in the destructor, where an exception that got out would end the program.
    try {
        SaveSetting(store_, stored);
    } catch (const Exception& e) {
        // The window is going away: there is nothing left to show a box on.
        qWarning("tovik: %s", e.Message().c_str());
    }
}

void TMainForm::RunCommandLine() {
    if (!commandLine_.any) return;
    show();
    const std::string& name = commandLine_.damagedFile;
    // Only a file can be repaired: a folder is reported like a missing file.
    if (name.empty() || !QFileInfo(QString::fromStdString(name)).isFile()) {
        ShowInformation(dialogs_, "Cannot open file '" + name + "'.");
        return;
    }
    tsRepair->SetSource(name);
    // Works both ways: without the switch the box is cleared, even when the stored option had
    // ticked it. The new state is also what FormDestroy stores.
    tsOptions->SetOpenFixed(commandLine_.openFixed);
    // Returns only when the repair has wound up, so the close below never meets a running pass of
    // its own.
    btnRepairClick();
    if (commandLine_.exitAfter) close();
}

// A single repair or a batch is on the stack, a batch also after a Stop
// click until it has wound up.
bool TMainForm::Busy() const { return RepairRunning() || tsBatch->Running(); }

void TMainForm::closeEvent(QCloseEvent* event) {
    if (Busy()) {
        // The pass is still on the stack below this handler: stop it, and
        // close once the command has wound up.
        host_.RepairRunning.store(false);
        // The running command picks this up in CloseIfPending, its last step.
        closePending_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// A key gets here only when the focused control left it unhandled.
void TMainForm::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && pcMain->currentIndex() == kRepairPage && tsRepair->StartButton()->isEnabled()) {
        tsRepair->StartButton()->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TMainForm::SetRunning(bool running) {
    host_.RepairRunning.store(running);
    tsRepair->SetRunning(running);
    Animate->SetActive(running);
    pnlGauge->ShowNow();
    log_.ShowNow();
}

// Passed to RunFramedRepair as its question. Enter means Yes and Escape means No; an answer other
// than Yes keeps the file.
bool TMainForm::AskOverwrite(const std::string& target) {
    TMessage question;
    question.caption = kInformationCaption;
    question.text = "The file '" + target + "' has already existed. Overwrite it?";
    question.icon = TMessageIcon::kWarning;
    question.buttons = {TMessageButton::kYes, TMessageButton::kNo};
    question.defaultButton = TMessageButton::kYes;
    question.escapeButton = TMessageButton::kNo;
    return dialogs_.ShowMessage(question) == TMessageButton::kYes;
}

void TMainForm::btnRepairClick() {
    // Reached from inside a pass through the events the engine processes. Only the flag is cleared
    // here; the call further down the stack does the cleaning up. Busy also covers a batch, so a
    // click here stops that as well.
    if (Busy()) {
        host_.RepairRunning.store(false);
        return;
    }
    // Copies, because the page can change while the pass processes events; the question, the
    // results and the open at the end must all name the same files.
    const std::string source = tsRepair->Source();
    const std::string target = tsRepair->Target();
    SyncOptions();
    log_.Clear();
    SetRunning(true);
    // Comes before the pass, so that an error PassFailed records belongs to this repair.
    results_.Begin(source, target);
    TFramedOutcome outcome = TFramedOutcome::kFailed;
    bool stopped = false;
    try {
        outcome = RunFramedRepair(
            log_, source, target, [&] { return AskOverwrite(target); },
            [&] {
                return SalvageToFile(host_, source, target,
                                     [this](uint8_t value, uint8_t kind) { ProgressProc(value, kind); });
            });
        // After a declined overwrite there is nothing to report, and lastResult_ stays that of the
        // repair before.
        if (outcome != TFramedOutcome::kDeclined) {
            Animate->SetActive(false);
            // Has to be read before SetRunning(false), which clears the same flag and would make
            // every pass look stopped.
            stopped = !RepairRunning();
            lastResult_ = results_.End(outcome == TFramedOutcome::kRepaired);
            const auto lines = RepairResultLines(source, target, lastResult_->repaired, stopped);
            const auto rescued = RescuedLine(*lastResult_, host_.Options.RescueFolder);
            std::string text;
            // The break goes before each line but the first, so two lines A and B become A, a
            // break, B with none at the end.
            for (const auto& line : lines) text += (text.empty() ? "" : "\r\n") + line;
            // The reason a pass failed goes in the same box: one box a failure.
            if (!lastResult_->error.empty()) text += "\r\n" + lastResult_->error;
            if (rescued) text += "\r\n" + *rescued;
            ShowInformation(dialogs_, text);
            for (const auto& line : lines) log_.Append(line);
            for (const auto& line : SummaryLines(*lastResult_)) log_.Append(line);
            if (rescued) log_.Append(*rescued);
            if (lastResult_->repaired) ShowResults(lastResult_);
        }
    } catch (...) {
        // The controls must leave the running state before the error travels on, or the next click
        // on Start would be taken for a stop.
        SetRunning(false);
        throw;
    }
    SetRunning(false);
    if (outcome == TFramedOutcome::kRepaired && tsOptions->OpenFixed()) {
        // The failure callback holds its own copy of the target, so it stays valid even if it is
        // called after this handler has returned.
        dialogs_.ShellOpen(target, [this, target] { ShowOpenFailure(dialogs_, target); });
    }
    CloseIfPending();
}

// The pass's own failure: in the log at once, where the lines around it
// show how far it got, and in the box that reports the file's outcome. A
// batch shows no box for it: its row's status and the log tell.
void TMainForm::PassFailed(const Exception& e) {
    // A message "Read failed" with the cause "disk error" becomes "Read failed (disk error)."; a
    // full stop already at the end is not doubled.
    std::string sentence = e.Cause().empty() ? e.Message() : e.Message() + " (" + e.Cause() + ")";
    if (!sentence.ends_with('.')) sentence += '.';
    log_.Append(sentence);
    results_.Error(sentence);
}

void TMainForm::ShowResults(std::shared_ptr<const TRepairResult> result) { frmResults->ShowResult(std::move(result)); }

void TMainForm::CloseIfPending() {
    if (!closePending_) return;
    closePending_ = false;
    // The close waits for the event loop, so the command has left the stack by then. The flag is
    // cleared first, so a later pass does not close the window again.
    QTimer::singleShot(0, this, &QWidget::close);
}

void TMainForm::ProgressProc(uint8_t value, uint8_t kind) { pnlGauge->Progress(value, kind); }

// Called at both ends of a batch, and the log is emptied each time. The page's own running state
// is set as well as the flag, because after a stop the flag is already false while the batch is
// still on the stack; Busy needs both.
void TMainForm::SetBatchRunning(bool running) {
    tsBatch->SetRunning(running);
    host_.RepairRunning.store(running);
    Animate->SetActive(running);
    log_.Clear();
    pnlGauge->ShowNow();
}

void TMainForm::btnBatchRepairClick() {
    if (Busy()) {
        host_.RepairRunning.store(false);
        return;
    }
    // Checked before SetBatchRunning, so an empty list leaves the log and the running state alone.
    if (tsBatch->List().RowCount() == 0) {
        ShowInformation(dialogs_, "Please add files to the list first");
        return;
    }
    SyncOptions();
    SetBatchRunning(true);
    try {
        const int repaired = RunBatch(tsBatch->List(), dialogs_, host_, results_,
                                      [this](uint8_t value, uint8_t kind) { ProgressProc(value, kind); });
        // The box comes up while the batch still counts as running, so a close request that
        // arrives meanwhile is held back until CloseIfPending.
        ShowInformation(dialogs_, std::to_string(repaired) + " file(s) repaired successfully");
    } catch (...) {
        SetBatchRunning(false);
        throw;
    }
    SetBatchRunning(false);
    CloseIfPending();
}

// The gauge and the animation are siblings of the tabs, not part of a page, so they have to be
// hidden by hand on the other three. The animation also changes height between the two repair
// pages; its x is left to the anchors.
void TMainForm::pcMainChange(int index) {
    const bool repairPages = index == kRepairPage || index == kBatchPage;
    pnlGauge->setVisible(repairPages);
    Animate->setVisible(repairPages);
    // Across, it keeps to the window's right edge wherever that is.
    Animate->move(Animate->x(), index == kBatchPage ? kAnimationTopOnBatchPage : kAnimationOnRepairPage.y());
}

}  // namespace kelvane
