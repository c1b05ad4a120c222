#include "repairui/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <fstream>

#include "dialogs/dialogs.h"
#include "dialogs/link_label.h"
#include "engine/progress_pacer.h"
#include "engine/repair_command.h"
#include "engine/repair_report.h"
#include "platform/events.h"
#include "platform/exceptions.h"
#include "repairui/accelerators.h"
#include "repairui/anchors.h"
#include "repairui/drag_edit.h"
#include "repairui/file_list.h"
#include "repairui/form_widgets.h"
#include "repairui/results_view.h"
#include "repairui/setting.h"

namespace kelvane {

namespace {

// The window's frame and the controls that stand on the window itself.
constexpr QSize kClientSize{482, 349};
constexpr QRect kBannerRect{0, 0, 482, 60};
constexpr QRect kPagesRect{6, 60, 471, 283};
constexpr QRect kGaugePanelRect{16, 311, 347, 21};
constexpr QPoint kAnimationOnRepairPage{393, 188};
constexpr int kAnimationTopOnBatchPage = 146;
constexpr int kAnimationSize = 48;
constexpr int kFrameMilliseconds = 200;
constexpr int kGaugeRange = 1000;

// Inside the pages.
constexpr int kMargin = 8;
constexpr int kGap = 4;
constexpr int kColumnWidth = 90;    // the right-hand column of buttons
constexpr int kBrowseWidth = 30;    // the "..." buttons
constexpr int kPageBottom = 305;    // in window coordinates: clear of the gauge below
constexpr int kLinkColumnGap = 12;

constexpr const char* kTargetFilter = "Zip files (*.zip)|*.zip|Self extracting files (*.exe)|*.exe";
constexpr const char* kLogFilter = "Log files (*.log)|*.log|All files (*.*)|*.*";
constexpr const char* kInformationCaption = "System Information";

enum TPage { kRepairPage = 0, kBatchPage = 1, kOptionsPage = 2, kAdvancedPage = 3, kAboutPage = 4 };

struct TOptionRow {
    const char* caption;
    QCheckBox* TMainForm::*control;
};

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// A label or button sized to its text, at `x`, `y` of its page.
template <class Control>
Control* Place(Control* control, int x, int y) {
    control->adjustSize();
    control->move(x, y);
    return control;
}

// Reads a repair's file names as typed.
std::string Text(const QLineEdit* box) { return box->text().toStdString(); }

// The right-hand column of a page: buttons one above the other, the first
// just below the animation standing at `animationTop` in the window.
void PlaceColumn(QWidget* page, const std::vector<QPushButton*>& buttons, int animationTop, int pageTop) {
    const int x = page->width() - kMargin - kColumnWidth;
    int y = animationTop + kAnimationSize + kGap - pageTop;
    for (QPushButton* button : buttons) {
        const int height = std::max(25, button->sizeHint().height());
        button->setGeometry(x, y, kColumnWidth, height);
        y += height + kGap;
    }
}

// A caption with an edit box below it and a "..." button beside the box,
// `margin` in from both sides of the page, from `y` down. The caption's
// accelerator moves to the box. Returns the y below the box.
int PlaceNameRow(QLabel* caption, QLineEdit* box, QPushButton* browse, int margin, int y) {
    const int width = box->parentWidget()->width();
    const int height = std::max(21, box->sizeHint().height());
    Place(caption, margin, y);
    caption->setBuddy(box);
    y += caption->height() + 2;
    const int browseX = width - margin - kBrowseWidth;
    box->setGeometry(margin, y, browseX - kGap - margin, height);
    browse->setGeometry(browseX, y, kBrowseWidth, height);
    return y + height;
}

// Pages take the size of the page control's page area; the positions of
// the column below the animation depend on where that area starts.
QWidget* NewPage() {
    auto* page = new QWidget;
    page->resize(kPagesRect.width() - 4, kPagesRect.height() - 30);
    return page;
}

int PageTop() {
    QTabBar probe;
    probe.addTab("&Repair");
    return kPagesRect.top() + probe.sizeHint().height() + 2;
}

}  // namespace

TMainForm::TMainForm(TDialogs& dialogs, const TRegistryStore& store, const std::vector<std::string>& arguments,
                     std::string helpFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      store_(store),
      commandLine_(ParseCommandLine(arguments)),
      helpFile_(std::move(helpFile)),
      showGauge_(this, [this] { Gauge->setValue(std::min(gauge_.Permille(), kGaugeRange)); }) {
    CreateControls();
    ConnectHandlers();
    FormCreate(store);
}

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
    fill.setColor(QPalette::Window, banner.pixelColor(banner.width() - 1, banner.height() / 2));
    imgBanner->setPalette(fill);

    pcMain = new QTabWidget(this);
    pcMain->setGeometry(kPagesRect);
    pcMain->addTab(CreateRepairPage(), "&Repair");
    pcMain->addTab(CreateBatchPage(), "&Batch Repair");
    pcMain->addTab(CreateOptionsPage(), "&Options");
    pcMain->addTab(CreateAdvancedPage(), "Advanced Options");
    pcMain->addTab(CreateAboutPage(), "&About");

    pnlGauge = new QFrame(this);
    pnlGauge->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlGauge->setGeometry(kGaugePanelRect);
    Gauge = new TGauge(pnlGauge);
    Gauge->setGeometry(pnlGauge->contentsRect());
    // Tenths of a percent: a long scan moves the bar between its percentages.
    Gauge->setRange(0, kGaugeRange);
    Gauge->setValue(0);
    Gauge->setAlignment(Qt::AlignCenter);
    Gauge->setFormat("%p%");
    QFont bold = Gauge->font();
    bold.setBold(true);
    Gauge->setFont(bold);

    Animate = new TAnimation(this);
    Animate->setGeometry(QRect(kAnimationOnRepairPage, QSize(kAnimationSize, kAnimationSize)));
    Animate->raise();
    frmResults = new TResultsView(dialogs_, this);
    NameControls();
    // A larger window's room goes to the pages; the gauge keeps to the
    // bottom, the animation to the right edge.
    new TAnchors(this, {{imgBanner, kAnchorAcross},
                        {pcMain, kAnchorAll},
                        {pnlGauge, kAnchorLeft | kAnchorRight | kAnchorBottom},
                        {Animate, kAnchorTopRight}});
    new TAnchors(pnlGauge, {{Gauge, kAnchorAll}});
    auto* guard = new TAltKeyGuard(this);
    guard->Guard(txtSrcFile);
    guard->Guard(txtDstFile);
    new TSharedAccelerators(pcMain);
}

void TMainForm::NameControls() {
    const std::pair<QWidget*, const char*> names[] = {
        {pcMain, "pcMain"},         {pnlGauge, "pnlGauge"},         {Gauge, "Gauge"},
        {Animate, "Animate"},       {Label2, "Label2"},             {txtSrcFile, "txtSrcFile"},
        {btnSrcMore, "btnSrcMore"}, {Label3, "Label3"},             {txtDstFile, "txtDstFile"},
        {btnDstMore, "btnDstMore"}, {Label4, "Label4"},             {txtRepairLog, "txtRepairLog"},
        {btnRepair, "btnRepair"},   {btnSaveLog, "btnSaveLog"},     {btnHelp, "btnHelp"},
        {FileList, "FileList"},     {btnBatchRepair, "btnBatchRepair"}, {btnAddFiles, "btnAddFiles"},
        {btnRemoveFiles, "btnRemoveFiles"}, {btnRemoveAll, "btnRemoveAll"}, {btnBatchResults, "btnBatchResults"},
        {chkSFX, "chkSFX"},
        {chkPadding, "chkPadding"}, {chkCRC32, "chkCRC32"},         {chkCrossRef, "chkCrossRef"},
        {chkRepairGap, "chkRepairGap"}, {chkOpenFixed, "chkOpenFixed"}, {chkText, "chkText"},
        {txtTempDir, "txtTempDir"}, {btnMoreDir, "btnMoreDir"},     {imgIcon, "imgIcon"},
        {labHomepage, "labHomepage"}, {labEmail, "labEmail"}, {frmResults, "frmResults"},
    };
    for (const auto& [control, name] : names) control->setObjectName(name);
}

QWidget* TMainForm::CreateRepairPage() {
    QWidget* page = NewPage();
    const int pageTop = PageTop();
    const int columnX = page->width() - kMargin - kColumnWidth;
    int y = 6;
    Label2 = new QLabel("Select &Zip or Self extracting file to be repaired:", page);
    txtSrcFile = new TDragEdit(page);
    btnSrcMore = new QPushButton("...", page);
    y = PlaceNameRow(Label2, txtSrcFile, btnSrcMore, kMargin, y) + 6;
    Label3 = new QLabel("&Output fixed file as:", page);
    txtDstFile = new QLineEdit(page);
    btnDstMore = new QPushButton("...", page);
    y = PlaceNameRow(Label3, txtDstFile, btnDstMore, kMargin, y) + 6;
    Label4 = Place(new QLabel("Repair process log:", page), kMargin, y);
    y += Label4->height() + 2;
    txtRepairLog = new QPlainTextEdit(page);
    txtRepairLog->setReadOnly(true);
    txtRepairLog->setUndoRedoEnabled(false);  // thousands of lines a pass; nothing to undo
    txtRepairLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Paths and the timing line read whole, in columns: one line a line.
    txtRepairLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtRepairLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtRepairLog->setGeometry(kMargin, y, columnX - 2 * kMargin, kPageBottom - pageTop - y);
    log_.Attach(txtRepairLog);

    btnRepair = new QPushButton(kStartCaption, page);
    btnRepair->setDefault(true);
    btnRepair->setEnabled(false);
    btnSaveLog = new QPushButton("Save &Log", page);
    btnHelp = new QPushButton("&Help", page);
    PlaceColumn(page, {btnRepair, btnSaveLog, btnHelp}, kAnimationOnRepairPage.y(), pageTop);
    QWidget* const tabOrder[] = {txtSrcFile, btnSrcMore, txtDstFile, btnDstMore, txtRepairLog, btnRepair, btnSaveLog, btnHelp};
    for (size_t i = 0; i + 1 < std::size(tabOrder); ++i) {
        QWidget::setTabOrder(tabOrder[i], tabOrder[i + 1]);
    }
    // The log takes the room a larger page gives; the boxes grow across.
    new TAnchors(page, {{txtSrcFile, kAnchorAcross},
                        {btnSrcMore, kAnchorTopRight},
                        {txtDstFile, kAnchorAcross},
                        {btnDstMore, kAnchorTopRight},
                        {txtRepairLog, kAnchorAll},
                        {btnRepair, kAnchorTopRight},
                        {btnSaveLog, kAnchorTopRight},
                        {btnHelp, kAnchorTopRight}});
    return page;
}

QWidget* TMainForm::CreateBatchPage() {
    QWidget* page = NewPage();
    const int pageTop = PageTop();
    const int columnX = page->width() - kMargin - kColumnWidth;
    auto* label = Place(new QLabel("List of files to be repaired:", page), kMargin, 6);
    FileList = new TFileList(page);
    const int listTop = label->y() + label->height() + 2;
    FileList->setGeometry(kMargin, listTop, columnX - 2 * kMargin, kPageBottom - pageTop - listTop);

    btnBatchRepair = new QPushButton(kStartCaption, page);
    btnAddFiles = new QPushButton("&Add Files", page);
    btnRemoveFiles = new QPushButton("&Remove Files", page);
    btnRemoveAll = new QPushButton("R&emove All", page);
    btnBatchResults = new QPushButton("Res&ults...", page);
    PlaceColumn(page, {btnBatchRepair, btnAddFiles, btnRemoveFiles, btnRemoveAll, btnBatchResults},
                kAnimationTopOnBatchPage, pageTop);
    // The list takes the room a larger page gives.
    new TAnchors(page, {{FileList, kAnchorAll},
                        {btnBatchRepair, kAnchorTopRight},
                        {btnAddFiles, kAnchorTopRight},
                        {btnRemoveFiles, kAnchorTopRight},
                        {btnRemoveAll, kAnchorTopRight},
                        {btnBatchResults, kAnchorTopRight}});
    return page;
}

QWidget* TMainForm::CreateOptionsPage() {
    static constexpr TOptionRow kOptionRows[] = {
        {"Use Tovik's exe stub when repairing self-extracting files", &TMainForm::chkSFX},
        {"Add necessary paddings when repairing self-extracting files", &TMainForm::chkPadding},
        {"Fix Incorrect CRC values", &TMainForm::chkCRC32},
        {"Check Cross Reference Information", &TMainForm::chkCrossRef},
        {"Recover data from the gap between two files", &TMainForm::chkRepairGap},
        {"Open or Run the fixed file when finished", &TMainForm::chkOpenFixed},
        {"Determine ASCII or text file by extension", &TMainForm::chkText},
    };
    QWidget* page = NewPage();
    int y = 10;
    for (const auto& row : kOptionRows) {
        QCheckBox* box = Place(new QCheckBox(row.caption, page), 2 * kMargin, y);
        this->*row.control = box;
        y += std::max(26, box->height() + 6);
    }
    return page;
}

QWidget* TMainForm::CreateAdvancedPage() {
    QWidget* page = NewPage();
    auto* label = new QLabel("Directory for &temporary files:", page);
    txtTempDir = new QLineEdit(page);
    btnMoreDir = new QPushButton("...", page);
    PlaceNameRow(label, txtTempDir, btnMoreDir, 2 * kMargin, 16);
    return page;
}

QWidget* TMainForm::CreateAboutPage() {
    QWidget* page = NewPage();
    imgIcon = new QLabel(page);
    imgIcon->setGeometry(3 * kMargin, 3 * kMargin, kAnimationSize, kAnimationSize);
    const int textX = imgIcon->x() + imgIcon->width() + 2 * kMargin;
    auto* name = new QLabel("Kelvane", page);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
    name->setFont(nameFont);
    Place(name, textX, imgIcon->y());
    Place(new QLabel("Version: 1.5", page), textX, name->y() + name->height() + kGap);

    auto* homepageCaption = Place(new QLabel("Homepage:", page), 3 * kMargin, 110);
    auto* emailCaption =
        Place(new QLabel("Support E-Mail:", page), 3 * kMargin, homepageCaption->y() + homepageCaption->height() + 8);
    const int linkX = 3 * kMargin + std::max(homepageCaption->width(), emailCaption->width()) + kLinkColumnGap;
    labHomepage = Place(new TLinkLabel(kHomepage, page), linkX, homepageCaption->y());
    labEmail = Place(new TLinkLabel(kSupportEmail, page), linkX, emailCaption->y());
    return page;
}

void TMainForm::ConnectHandlers() {
    connect(btnSrcMore, &QPushButton::clicked, this, &TMainForm::btnSrcMoreClick);
    connect(btnDstMore, &QPushButton::clicked, this, &TMainForm::btnDstMoreClick);
    connect(txtSrcFile, &QLineEdit::textChanged, this, &TMainForm::txtSrcFileChange);
    connect(txtDstFile, &QLineEdit::textChanged, this, &TMainForm::txtDstFileChange);
    connect(txtSrcFile, &TDragEdit::OnDropFile, this, &TMainForm::txtSrcFileDropFile);
    connect(btnRepair, &QPushButton::clicked, this, &TMainForm::btnRepairClick);
    connect(btnSaveLog, &QPushButton::clicked, this, &TMainForm::btnSaveLogClick);
    connect(btnHelp, &QPushButton::clicked, this, &TMainForm::btnHelpClick);
    connect(chkSFX, &QCheckBox::toggled, this, &TMainForm::chkSFXClick);
    connect(chkCrossRef, &QCheckBox::toggled, this, &TMainForm::chkCrossRefClick);
    connect(btnMoreDir, &QPushButton::clicked, this, &TMainForm::btnMoreDirClick);
    connect(pcMain, &QTabWidget::currentChanged, this, &TMainForm::pcMainChange);
    connect(labHomepage, &TLinkLabel::clicked, this, &TMainForm::labHomepageClick);
    connect(labEmail, &TLinkLabel::clicked, this, &TMainForm::labEmailClick);
    connect(btnBatchRepair, &QPushButton::clicked, this, &TMainForm::btnBatchRepairClick);
    connect(btnAddFiles, &QPushButton::clicked, this, &TMainForm::btnAddFilesClick);
    connect(btnRemoveFiles, &QPushButton::clicked, this, &TMainForm::btnRemoveFilesClick);
    connect(btnRemoveAll, &QPushButton::clicked, this, &TMainForm::btnRemoveAllClick);
    connect(FileList, &TFileList::OnKeyDown, this, &TMainForm::FileListKeyDown);
    connect(FileList, &TFileList::OnDropFiles, this, &TMainForm::FileListDropFiles);
    connect(btnBatchResults, &QPushButton::clicked, this, &TMainForm::btnBatchResultsClick);
    connect(FileList, &QTreeWidget::itemDoubleClicked, this, &TMainForm::btnBatchResultsClick);
    // The controls are the live options: a pass reads each at its next use.
    for (QCheckBox* box : {chkSFX, chkPadding, chkCRC32, chkCrossRef, chkRepairGap, chkOpenFixed, chkText}) {
        connect(box, &QCheckBox::toggled, this, &TMainForm::SyncOptions);
    }
    connect(txtTempDir, &QLineEdit::textChanged, this, &TMainForm::SyncOptions);
}

void TMainForm::FormCreate(const TRegistryStore& store) {
    setWindowTitle(kApplicationTitle);
    pcMain->setCurrentIndex(kRepairPage);
    host_.RepairRunning.store(false);
    host_.RepairLog = &log_;
    host_.ShowError = [this](const Exception& e) { PassFailed(e); };
    host_.Report = &results_;
    SetScanPositionHook([this](int64_t position, int64_t total) {
        gauge_.ApplyScanPosition(position, total);
        showGauge_.Request();
    });
    Animate->SetClip(":/tovik/avi/101", kFrameMilliseconds);
    imgIcon->setPixmap(QApplication::windowIcon().pixmap(kAnimationSize, kAnimationSize));
    setting_ = LoadSetting(store);
    ApplyStoredOptions();
    txtSrcFile->AcceptFiles(true);
    if (const QScreen* screen = QApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TMainForm::ApplyStoredOptions() {
    chkText->setChecked(setting_.ChkText);
    chkSFX->setChecked(setting_.TovikStub);
    chkCRC32->setChecked(setting_.FixCRC);
    chkCrossRef->setChecked(setting_.CrossRef);
    chkRepairGap->setChecked(setting_.RepairGap);
    chkCrossRefClick();
    chkOpenFixed->setChecked(setting_.OpenFixed);
    chkSFXClick();
    chkPadding->setChecked(setting_.AddPadding);
    txtTempDir->setText(ToQt(setting_.TempDir));
    SyncOptions();
}

void TMainForm::SyncOptions() {
    TSetting& options = host_.Options;
    options.ChkText = chkText->isChecked();
    options.TovikStub = chkSFX->isChecked();
    options.AddPadding = chkPadding->isChecked();
    options.FixCRC = chkCRC32->isChecked();
    options.CrossRef = chkCrossRef->isChecked();
    options.RepairGap = chkRepairGap->isChecked();
    options.OpenFixed = chkOpenFixed->isChecked();
    options.TempDir = Text(txtTempDir);
}

void TMainForm::FormDestroy() {
    SetScanPositionHook({});
    SyncOptions();
    TSetting stored = host_.Options;
    stored.OpenFilterIndex = setting_.OpenFilterIndex;
    stored.SaveFilterIndex = setting_.SaveFilterIndex;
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
    if (name.empty() || !QFileInfo(ToQt(name)).isFile()) {
        ShowInformation("Cannot open file '" + name + "'.");
        return;
    }
    txtSrcFile->setText(ToQt(name));
    chkOpenFixed->setChecked(commandLine_.openFixed);
    btnRepairClick();
    if (commandLine_.exitAfter) close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (RepairRunning() || batchRunning_) {
        // The pass is still on the stack below this handler: stop it, and
        // close once the command has wound up.
        host_.RepairRunning.store(false);
        closePending_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && pcMain->currentIndex() == kRepairPage && btnRepair->isEnabled()) {
        btnRepair->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TMainForm::ShowInformation(const std::string& text) {
    TMessage message;
    message.caption = kInformationCaption;
    message.text = text;
    dialogs_.ShowMessage(message);
}

void TMainForm::ShowError(const std::string& text) {
    TMessage message;
    message.caption = kApplicationTitle;
    message.text = text;
    message.icon = TMessageIcon::kError;
    dialogs_.ShowMessage(message);
}

void TMainForm::btnSrcMoreClick() {
    TFileRequest request;
    request.filter = kOpenFilter;
    request.filterIndex = setting_.OpenFilterIndex;
    const auto choice = dialogs_.ChooseFile(request);
    if (!choice || choice->files.empty()) return;
    setting_.OpenFilterIndex = choice->filterIndex;
    txtSrcFile->setText(ToQt(choice->files.front()));
}

void TMainForm::btnDstMoreClick() {
    TFileRequest request;
    request.kind = TFileRequest::TKind::kSave;
    request.filter = kTargetFilter;
    request.filterIndex = setting_.SaveFilterIndex;
    request.promptOverwrite = true;
    request.defaultExtension = [](int index) { return SaveDialogDefaultExt(TSaveDialogUse::kTarget, index); };
    const auto choice = dialogs_.ChooseFile(request);
    if (!choice || choice->files.empty()) return;
    setting_.SaveFilterIndex = choice->filterIndex;
    txtDstFile->setText(ToQt(choice->files.front()));
}

void TMainForm::txtSrcFileChange() {
    btnRepair->setEnabled(StartEnabled(Text(txtSrcFile), Text(txtDstFile)));
    if (const auto target = AutomaticTarget(Text(txtSrcFile), Text(txtDstFile))) txtDstFile->setText(ToQt(*target));
}

void TMainForm::txtDstFileChange() { btnRepair->setEnabled(StartEnabled(Text(txtSrcFile), Text(txtDstFile))); }

void TMainForm::txtSrcFileDropFile(const QString& file) { txtSrcFile->setText(file); }

void TMainForm::SetRunning(bool running) {
    host_.RepairRunning.store(running);
    btnRepair->setText(running ? kStopCaption : kStartCaption);
    Animate->SetActive(running);
    showGauge_.RunNow();
}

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
    if (RepairRunning() || batchRunning_) {
        host_.RepairRunning.store(false);
        return;
    }
    const std::string source = Text(txtSrcFile);
    const std::string target = Text(txtDstFile);
    SyncOptions();
    log_.Clear();
    SetRunning(true);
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
        if (outcome != TFramedOutcome::kDeclined) {
            Animate->SetActive(false);
            stopped = !RepairRunning();
            lastResult_ = results_.End(outcome == TFramedOutcome::kRepaired);
            const auto lines = RepairResultLines(source, target, lastResult_->repaired, stopped);
            std::string text;
            for (const auto& line : lines) text += (text.empty() ? "" : "\r\n") + line;
            // The reason a pass failed goes in the same box: one box a failure.
            if (!lastResult_->error.empty()) text += "\r\n" + lastResult_->error;
            ShowInformation(text);
            for (const auto& line : lines) log_.Append(line);
            for (const auto& line : SummaryLines(*lastResult_)) log_.Append(line);
            if (lastResult_->repaired) ShowResults(lastResult_);
        }
    } catch (...) {
        SetRunning(false);
        throw;
    }
    SetRunning(false);
    if (outcome == TFramedOutcome::kRepaired && chkOpenFixed->isChecked()) {
        dialogs_.ShellOpen(target, [this, target] { ShowOpenFailure(target); });
    }
    CloseIfPending();
}

// The pass's own failure: in the log at once, where the lines around it
// show how far it got, and in the box that reports the file's outcome. A
// batch shows no box for it: its row's status and the log tell.
void TMainForm::PassFailed(const Exception& e) {
    std::string sentence = e.Cause().empty() ? e.Message() : e.Message() + " (" + e.Cause() + ")";
    if (!sentence.ends_with('.')) sentence += '.';
    log_.Append(sentence);
    results_.Error(sentence);
}

void TMainForm::ShowOpenFailure(const std::string& target) {
    TMessage message;
    message.caption = "Error";
    message.text = "Cannot open or run the file '" + target + "'.";
    message.icon = TMessageIcon::kError;
    dialogs_.ShowMessage(message);
}

void TMainForm::ShowResults(std::shared_ptr<const TRepairResult> result) { frmResults->ShowResult(std::move(result)); }

void TMainForm::CloseIfPending() {
    if (!closePending_) return;
    closePending_ = false;
    QTimer::singleShot(0, this, &QWidget::close);
}

void TMainForm::ProgressProc(uint8_t value, uint8_t kind) {
    gauge_.Apply(value, kind);
    showGauge_.Request();
}

void TMainForm::btnSaveLogClick() {
    TFileRequest request;
    request.kind = TFileRequest::TKind::kSave;
    request.filter = kLogFilter;
    request.filterIndex = 1;
    request.promptOverwrite = true;
    request.defaultExtension = [](int index) { return SaveDialogDefaultExt(TSaveDialogUse::kLog, index); };
    const auto choice = dialogs_.ChooseFile(request);
    if (!choice || choice->files.empty()) return;
    const std::string& name = choice->files.front();
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    for (const auto& line : log_.Lines()) file << line << "\r\n";
    file.flush();
    if (!file) ShowError(EFCreateError(name, errno).Message() + ".");
}

void TMainForm::btnHelpClick() {
    dialogs_.ShellOpen(helpFile_, [this] { ShowOpenFailure(helpFile_); });
}

void TMainForm::chkSFXClick() {
    chkPadding->setChecked(!chkSFX->isChecked());
    chkPadding->setEnabled(!chkSFX->isChecked());
}

void TMainForm::chkCrossRefClick() {
    chkRepairGap->setEnabled(chkCrossRef->isChecked());
    if (!chkCrossRef->isChecked()) chkRepairGap->setChecked(false);
}

void TMainForm::btnMoreDirClick() {
    if (const auto folder = dialogs_.ChooseFolder("Select directory for temporary files:")) {
        txtTempDir->setText(ToQt(*folder));
    }
}

void TMainForm::pcMainChange(int index) {
    const bool repairPages = index == kRepairPage || index == kBatchPage;
    pnlGauge->setVisible(repairPages);
    Animate->setVisible(repairPages);
    // Across, it keeps to the window's right edge wherever that is.
    Animate->move(Animate->x(), index == kBatchPage ? kAnimationTopOnBatchPage : kAnimationOnRepairPage.y());
}

void TMainForm::labHomepageClick() { dialogs_.ShellOpen(labHomepage->text().toStdString(), {}); }

void TMainForm::labEmailClick() { dialogs_.ShellOpen("mailto:" + labEmail->text().toStdString(), {}); }

}  // namespace kelvane
