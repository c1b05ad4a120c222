// The Batch Repair page: the list of files to repair, its buttons, keys and
// drops. The run behind the page's Start button is the main window's.
//
// The window's events flow while a run is on the stack, so the list's
// buttons, its Delete keys and drops onto it could change the rows the run
// is walking. From the start of a run until it has wound up they are
// disabled, and ignored should they arrive anyway; the Start button stays
// live as Stop.
#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>

#include "repairui/repair_result.h"

class QPushButton;

namespace kelvane {

class TDialogs;
class TFileList;
struct TSetting;

class TBatchPage : public QWidget {
    Q_OBJECT
public:
    // The Add Files dialog's filter index goes to and comes from `setting`.
    TBatchPage(TDialogs& dialogs, TSetting& setting, QWidget* parent = nullptr);

    TFileList& List() const { return *FileList; }
    // A run is on the stack, also after a Stop click until it has wound up.
    bool Running() const { return running_; }
    void SetRunning(bool running);

    void btnAddFilesClick();
    void btnRemoveFilesClick();
    void btnRemoveAllClick();
    void btnBatchResultsClick();
    void FileListKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void FileListDropFiles(const QStringList& files);

signals:
    // Start or Stop clicked.
    void StartClicked();
    // The results of a row a run has reached, to be shown.
    void ResultsRequested(std::shared_ptr<const TRepairResult> result);

private:
    void CreateControls();
    void ConnectHandlers();

    TDialogs& dialogs_;
    TSetting& setting_;
    bool running_ = false;

    TFileList* FileList = nullptr;
    QPushButton* btnBatchRepair = nullptr;
    QPushButton* btnAddFiles = nullptr;
    QPushButton* btnRemoveFiles = nullptr;
    QPushButton* btnRemoveAll = nullptr;
    QPushButton* btnBatchResults = nullptr;
};

}  // namespace kelvane
