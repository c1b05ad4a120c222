// The main window's Batch Repair page: the list's buttons, keys and drops,
// and the run behind the page's Start button.
//
// The window's events flow while a run is on the stack, so the list's
// buttons, its Delete keys and drops onto it could change the rows the run
// is walking. From the start of a run until it has wound up they are
// disabled, and ignored should they arrive anyway; the Start button stays
// live as Stop.
#include <QPushButton>

#include "dialogs/dialogs.h"
#include "repairui/batch_run.h"
#include "repairui/file_list.h"
#include "repairui/form_widgets.h"
#include "repairui/main_form.h"

namespace kelvane {

void TMainForm::btnAddFilesClick() {
    if (batchRunning_) return;
    TFileRequest request;
    request.kind = TFileRequest::TKind::kOpenMany;
    request.filter = kOpenFilter;
    request.filterIndex = setting_.OpenFilterIndex;
    const auto choice = dialogs_.ChooseFile(request);
    if (!choice) return;
    setting_.OpenFilterIndex = choice->filterIndex;
    for (const std::string& file : choice->files) FileList->AddFile(QString::fromStdString(file));
}

void TMainForm::btnRemoveFilesClick() {
    if (batchRunning_) return;
    FileList->RemoveSelected();
}

void TMainForm::btnRemoveAllClick() {
    if (batchRunning_) return;
    FileList->clear();
}

void TMainForm::FileListKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (key != Qt::Key_Delete) return;
    if (modifiers & Qt::ShiftModifier) {
        btnRemoveAllClick();
    } else {
        btnRemoveFilesClick();
    }
}

// The current row's results; a row no run has reached has none to show.
void TMainForm::btnBatchResultsClick() {
    QTreeWidgetItem* current = FileList->currentItem();
    if (current == nullptr) return;
    if (auto result = FileList->Result(FileList->indexOfTopLevelItem(current))) ShowResults(std::move(result));
}

void TMainForm::FileListDropFiles(const QStringList& files) {
    if (batchRunning_) return;
    for (const QString& file : files) FileList->AddFile(file);
}

void TMainForm::SetBatchRunning(bool running) {
    batchRunning_ = running;
    host_.RepairRunning.store(running);
    btnBatchRepair->setText(running ? kStopCaption : kStartCaption);
    Animate->SetActive(running);
    for (QPushButton* button : {btnAddFiles, btnRemoveFiles, btnRemoveAll}) button->setEnabled(!running);
    FileList->AcceptFiles(!running);
    log_.Clear();
    showGauge_.RunNow();
}

void TMainForm::btnBatchRepairClick() {
    if (RepairRunning() || batchRunning_) {
        host_.RepairRunning.store(false);
        return;
    }
    if (FileList->RowCount() == 0) {
        ShowInformation("Please add files to the list first");
        return;
    }
    SyncOptions();
    SetBatchRunning(true);
    try {
        const int repaired = RunBatch(*FileList, dialogs_, host_, results_,
                                      [this](uint8_t value, uint8_t kind) { ProgressProc(value, kind); });
        ShowInformation(std::to_string(repaired) + " file(s) repaired successfully");
    } catch (...) {
        SetBatchRunning(false);
        throw;
    }
    SetBatchRunning(false);
    CloseIfPending();
}

}  // namespace kelvane
