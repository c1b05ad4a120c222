/*
 * Builds the page's controls at fixed places, wires their signals and handles browsing, dropping,
 * log saving and help. However a source name arrives, it ends up in the source box, whose
 * textChanged signal updates the Start button and may fill in the output box; that change then
 * runs the output box's own handler. The two browse dialogs start from filter indexes kept in the
 * shared setting and store the new index only once a file is chosen. Clicks on Start or Stop are
 * just signalled onward.
 */
#include "repairui/repair_page.h"

#include <QLabel>
#include <QPushButton>
#include <cerrno>
#include <fstream>
#include <utility>

#include "dialogs/dialogs.h"
#include "engine/repair_host.h"
#include "platform/exceptions.h"
#include "repairui/accelerators.h"
#include "repairui/anchors.h"
#include "repairui/drag_edit.h"
#include "repairui/form_rules.h"
#include "repairui/log_view.h"
#include "repairui/page_layout.h"
#include "repairui/window_log.h"
#include "repairui/window_texts.h"

namespace kelvane {

namespace {

// Labels and patterns alternate between the bars; a filter index counts the pairs, not the single
// parts.
constexpr const char* kTargetFilter = "Zip files (*.zip)|*.zip|Self extracting files (*.exe)|*.exe";
constexpr const char* kLogFilter = "Log files (*.log)|*.log|All files (*.*)|*.*";

// Reads a repair's file names as typed.
std::string Text(const QLineEdit* box) { return box->text().toStdString(); }

}  // namespace

TRepairPage::TRepairPage(TDialogs& dialogs, TSetting& setting, TWindowLog& log, std::string helpFile,
                         QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), setting_(setting), log_(log), helpFile_(std::move(helpFile)) {
    // The controls must exist before they are connected, since the connections use the member
    // pointers set here.
    CreateControls();
    ConnectHandlers();
}

void TRepairPage::CreateControls() {
    // Must come first: the column, the box rows and the log below are all placed from the page's
    // width.
    SizeAsPage(this);
    const int pageTop = PageTop();
    const int columnX = width() - kMargin - kColumnWidth;
    int y = 6;
    Label2 = new QLabel("Select &Zip or Self extracting file to be repaired:", this);
    txtSrcFile = new TDragEdit(this);
    btnSrcMore = new QPushButton("...", this);
    // Each row returns the y just below its box; the 6 added is the space before the next caption.
    y = PlaceNameRow(Label2, txtSrcFile, btnSrcMore, kMargin, y) + 6;
    Label3 = new QLabel("&Output fixed file as:", this);
    txtDstFile = new QLineEdit(this);
    btnDstMore = new QPushButton("...", this);
    y = PlaceNameRow(Label3, txtDstFile, btnDstMore, kMargin, y) + 6;
    Label4 = Place(new QLabel("Repair process log:", this), kMargin, y);
    y += Label4->height() + 2;
    // Paths and the timing line read whole, in columns: one line a row.
    txtRepairLog = new TLogView(this);
    // With a page 467 wide, columnX is 369 and the log 353 wide, which leaves one margin on its
    // left and one before the buttons. kPageBottom is in window coordinates, so the page's top is
    // subtracted as well as y to get the height.
    txtRepairLog->setGeometry(kMargin, y, columnX - 2 * kMargin, kPageBottom - pageTop - y);
    log_.Attach(txtRepairLog);

    btnRepair = new QPushButton(kStartCaption, this);
    btnRepair->setDefault(true);
    // Nothing is typed yet; from here on the two text handlers decide when the button is enabled.
    btnRepair->setEnabled(false);
    btnSaveLog = new QPushButton("Save &Log", this);
    btnHelp = new QPushButton("&Help", this);
    // Takes the animation's window y of 188, so the first button starts 52 lower, at 240 in the
    // window.
    PlaceColumn(this, {btnRepair, btnSaveLog, btnHelp}, kAnimationOnRepairPage.y());

    const std::pair<QWidget*, const char*> names[] = {
        {Label2, "Label2"},         {txtSrcFile, "txtSrcFile"},     {btnSrcMore, "btnSrcMore"},
        {Label3, "Label3"},         {txtDstFile, "txtDstFile"},     {btnDstMore, "btnDstMore"},
        {Label4, "Label4"},         {txtRepairLog, "txtRepairLog"}, {btnRepair, "btnRepair"},
        {btnSaveLog, "btnSaveLog"}, {btnHelp, "btnHelp"},
    };
    // Object names let a control be found with findChild or picked out in a style sheet; they have
    // to match the strings used there.
    for (const auto& [control, name] : names) control->setObjectName(name);
    QWidget* const tabOrder[] = {txtSrcFile, btnSrcMore, txtDstFile, btnDstMore, txtRepairLog, btnRepair, btnSaveLog, btnHelp};
    // Each call links one neighbouring pair, so eight controls need seven calls; testing i + 1
    // keeps tabOrder[i + 1] inside the array.
    for (size_t i = 0; i + 1 < std::size(tabOrder); ++i) {
        QWidget::setTabOrder(tabOrder[i], tabOrder[i + 1]);
    }
    // The log takes the room a larger page gives; the boxes grow across.
    new TAnchors(this, {{txtSrcFile, kAnchorAcross},
                        {btnSrcMore, kAnchorTopRight},
                        {txtDstFile, kAnchorAcross},
                        {btnDstMore, kAnchorTopRight},
                        {txtRepairLog, kAnchorAll},
                        {btnRepair, kAnchorTopRight},
                        {btnSaveLog, kAnchorTopRight},
                        {btnHelp, kAnchorTopRight}});
    auto* guard = new TAltKeyGuard(this);
    guard->Guard(txtSrcFile);
    guard->Guard(txtDstFile);
}

void TRepairPage::ConnectHandlers() {
    connect(btnSrcMore, &QPushButton::clicked, this, &TRepairPage::btnSrcMoreClick);
    connect(btnDstMore, &QPushButton::clicked, this, &TRepairPage::btnDstMoreClick);
    // textChanged also fires for setText, unlike textEdited, so browsed, dropped and preset names
    // pass through the same handler as typed ones.
    connect(txtSrcFile, &QLineEdit::textChanged, this, &TRepairPage::txtSrcFileChange);
    connect(txtDstFile, &QLineEdit::textChanged, this, &TRepairPage::txtDstFileChange);
    connect(txtSrcFile, &TDragEdit::OnDropFile, this, &TRepairPage::txtSrcFileDropFile);
    // Signal to signal: the page does not tell Start from Stop, so the receiver has to know
    // whether a repair is running.
    connect(btnRepair, &QPushButton::clicked, this, &TRepairPage::StartClicked);
    connect(btnSaveLog, &QPushButton::clicked, this, &TRepairPage::btnSaveLogClick);
    connect(btnHelp, &QPushButton::clicked, this, &TRepairPage::btnHelpClick);
}

std::string TRepairPage::Source() const { return Text(txtSrcFile); }

std::string TRepairPage::Target() const { return Text(txtDstFile); }

void TRepairPage::SetSource(const std::string& file) { txtSrcFile->setText(QString::fromStdString(file)); }

void TRepairPage::AcceptFiles(bool accept) { txtSrcFile->AcceptFiles(accept); }

// Changes the caption only; the button's enabled state and its signal stay as they are.
void TRepairPage::SetRunning(bool running) { btnRepair->setText(running ? kStopCaption : kStartCaption); }

void TRepairPage::btnSrcMoreClick() {
    TFileRequest request;
    request.filter = kOpenFilter;
    request.filterIndex = setting_.OpenFilterIndex;
    const auto choice = dialogs_.ChooseFile(request);
    // A cancelled dialog leaves both the box and the remembered filter index untouched.
    if (!choice || choice->files.empty()) return;
    setting_.OpenFilterIndex = choice->filterIndex;
    SetSource(choice->files.front());
}

void TRepairPage::btnDstMoreClick() {
    TFileRequest request;
    request.kind = TFileRequest::TKind::kSave;
    request.filter = kTargetFilter;
    request.filterIndex = setting_.SaveFilterIndex;
    request.promptOverwrite = true;
    // Passed as a function of the filter index, so the extension can follow the type picked in the
    // dialog rather than the one it opened with.
    request.defaultExtension = [](int index) { return SaveDialogDefaultExt(TSaveDialogUse::kTarget, index); };
    const auto choice = dialogs_.ChooseFile(request);
    if (!choice || choice->files.empty()) return;
    setting_.SaveFilterIndex = choice->filterIndex;
    txtDstFile->setText(QString::fromStdString(choice->files.front()));
}

void TRepairPage::txtSrcFileChange() {
    // Judged first with the target as it stands. If an automatic target then changes the output
    // box, txtDstFileChange judges again with the new name; if the text stays the same, no signal
    // comes and this result holds.
    btnRepair->setEnabled(StartEnabled(Source(), Target()));
    if (const auto target = AutomaticTarget(Source(), Target())) txtDstFile->setText(QString::fromStdString(*target));
}

void TRepairPage::txtDstFileChange() { btnRepair->setEnabled(StartEnabled(Source(), Target())); }

void TRepairPage::txtSrcFileDropFile(const QString& file) { txtSrcFile->setText(file); }

void TRepairPage::btnSaveLogClick() {
    TFileRequest request;
    request.kind = TFileRequest::TKind::kSave;
    request.filter = kLogFilter;
    request.filterIndex = 1;
    request.promptOverwrite = true;
    request.defaultExtension = [](int index) { return SaveDialogDefaultExt(TSaveDialogUse::kLog, index); };
    const auto choice = dialogs_.ChooseFile(request);
    if (!choice || choice->files.empty()) return;
    const std::string& name = choice->files.front();
    // Binary mode keeps the "\r\n" written below as it is; text mode on Windows would turn it into
    // "\r\r\n".
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    // The lines come from the log object, not from the text box that shows them.
    const TLogLines& lines = log_.Lines();
    for (size_t i = 0; i < lines.Size(); ++i) file << lines[i] << "\r\n";
    // Flushing pushes buffered text out before the test, so a full disk is noticed here. A failed
    // open is caught by the same test, because writes to a failed stream do nothing and leave it
    // failed.
    file.flush();
    if (!file) ShowError(dialogs_, EFCreateError(name, errno).Message() + ".");
}

void TRepairPage::btnHelpClick() {
    // The callback uses the page's members, so the page must still exist when it runs.
    dialogs_.ShellOpen(helpFile_, [this] { ShowOpenFailure(dialogs_, helpFile_); });
}

}  // namespace kelvane
