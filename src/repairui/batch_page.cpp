/*
 * Builds the batch page and turns its clicks, keys and drops into changes of the file list or into
 * signals for the owner. The page starts no run itself: the start button's click goes out as
 * StartClicked, and SetRunning is the owner's way back in. That call sets running_, which the
 * handlers that add or remove rows test before they touch the list. Results leave through
 * ResultsRequested and can be asked for during a run too, since that only reads a row.
 */
#include "repairui/batch_page.h"

#include <QLabel>
#include <QPushButton>
#include <utility>

#include "dialogs/dialogs.h"
#include "engine/repair_host.h"
#include "repairui/anchors.h"
#include "repairui/file_list.h"
#include "repairui/page_layout.h"
#include "repairui/window_texts.h"

namespace kelvane {

TBatchPage::TBatchPage(TDialogs& dialogs, TSetting& setting, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), setting_(setting) {
    CreateControls();
    ConnectHandlers();
}

void TBatchPage::CreateControls() {
    // The page gets its size first, because width() places the button column and, through it, the
    // list's right edge.
    SizeAsPage(this);
    const int pageTop = PageTop();
    const int columnX = width() - kMargin - kColumnWidth;
    auto* label = Place(new QLabel("List of files to be repaired:", this), kMargin, 6);
    FileList = new TFileList(this);
    const int listTop = label->y() + label->height() + 2;
    // Taking two margins off columnX leaves one to the left of the list and one between it and the
    // buttons.
    FileList->setGeometry(kMargin, listTop, columnX - 2 * kMargin, kPageBottom - pageTop - listTop);

    btnBatchRepair = new QPushButton(kStartCaption, this);
    btnAddFiles = new QPushButton("&Add Files", this);
    btnRemoveFiles = new QPushButton("&Remove Files", this);
    btnRemoveAll = new QPushButton("R&emove All", this);
    btnBatchResults = new QPushButton("Res&ults...", this);
    PlaceColumn(this, {btnBatchRepair, btnAddFiles, btnRemoveFiles, btnRemoveAll, btnBatchResults},
                kAnimationTopOnBatchPage);
    const std::pair<QWidget*, const char*> names[] = {
        {FileList, "FileList"},         {btnBatchRepair, "btnBatchRepair"}, {btnAddFiles, "btnAddFiles"},
        {btnRemoveFiles, "btnRemoveFiles"}, {btnRemoveAll, "btnRemoveAll"}, {btnBatchResults, "btnBatchResults"},
    };
    for (const auto& [control, name] : names) control->setObjectName(name);
    // The list takes the room a larger page gives.
    new TAnchors(this, {{FileList, kAnchorAll},
                        {btnBatchRepair, kAnchorTopRight},
                        {btnAddFiles, kAnchorTopRight},
                        {btnRemoveFiles, kAnchorTopRight},
                        {btnRemoveAll, kAnchorTopRight},
                        {btnBatchResults, kAnchorTopRight}});
}

void TBatchPage::ConnectHandlers() {
    // Signal to signal: the click passes straight on, running or not, and the receiver tells Start
    // from Stop.
    connect(btnBatchRepair, &QPushButton::clicked, this, &TBatchPage::StartClicked);
    connect(btnAddFiles, &QPushButton::clicked, this, &TBatchPage::btnAddFilesClick);
    connect(btnRemoveFiles, &QPushButton::clicked, this, &TBatchPage::btnRemoveFilesClick);
    connect(btnRemoveAll, &QPushButton::clicked, this, &TBatchPage::btnRemoveAllClick);
    connect(FileList, &TFileList::OnKeyDown, this, &TBatchPage::FileListKeyDown);
    connect(FileList, &TFileList::OnDropFiles, this, &TBatchPage::FileListDropFiles);
    connect(btnBatchResults, &QPushButton::clicked, this, &TBatchPage::btnBatchResultsClick);
    // A double click makes its row the current one, so the handler of the Results button finds the
    // right row without an argument.
    connect(FileList, &QTreeWidget::itemDoubleClicked, this, &TBatchPage::btnBatchResultsClick);
}

void TBatchPage::SetRunning(bool running) {
    running_ = running;
    btnBatchRepair->setText(running ? kStopCaption : kStartCaption);
    // The Results button is left out on purpose of this set, as it changes no row.
    for (QPushButton* button : {btnAddFiles, btnRemoveFiles, btnRemoveAll}) button->setEnabled(!running);
    FileList->AcceptFiles(!running);
}

void TBatchPage::btnAddFilesClick() {
    if (running_) return;
    TFileRequest request;
    request.kind = TFileRequest::TKind::kOpenMany;
    request.filter = kOpenFilter;
    request.filterIndex = setting_.OpenFilterIndex;
    const auto choice = dialogs_.ChooseFile(request);
    if (!choice) return;
    // Reached only when the dialog was not cancelled, so a cancelled one leaves the remembered
    // filter as it was.
    setting_.OpenFilterIndex = choice->filterIndex;
    // AddFile turns down a path already listed; its answer is dropped, so duplicates are skipped
    // without a message.
    for (const std::string& file : choice->files) FileList->AddFile(QString::fromStdString(file));
}

void TBatchPage::btnRemoveFilesClick() {
    if (running_) return;
    FileList->RemoveSelected();
}

void TBatchPage::btnRemoveAllClick() {
    if (running_) return;
    FileList->clear();
}

void TBatchPage::FileListKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (key != Qt::Key_Delete) return;
    // Tested as a bit, so Ctrl+Shift+Delete also empties the list. Both branches go through the
    // button handlers, whose running_ test covers the keys as well.
    if (modifiers & Qt::ShiftModifier) {
        btnRemoveAllClick();
    } else {
        btnRemoveFilesClick();
    }
}

// The current row's results; a row no run has reached has none to show.
void TBatchPage::btnBatchResultsClick() {
    QTreeWidgetItem* current = FileList->currentItem();
    if (current == nullptr) return;
    // The signal carries shared ownership, so the result outlives its row if that is removed while
    // the result is shown.
    if (auto result = FileList->Result(FileList->indexOfTopLevelItem(current))) emit ResultsRequested(std::move(result));
}

void TBatchPage::FileListDropFiles(const QStringList& files) {
    if (running_) return;
    for (const QString& file : files) FileList->AddFile(file);
}

}  // namespace kelvane
