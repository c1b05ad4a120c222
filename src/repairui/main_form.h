// The repair program's one window: the damaged and the output file, the
// repair log, the batch list, the options and the About page, with the gauge
// and the animation that show a repair at work.
//
// The window holds no repair logic: its handlers read the controls, hand
// them to the engine and show what comes back. The engine processes the
// window's events while it works, so every handler here may run in the
// middle of a repair; a click on Start then only clears RepairRunning.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/progress_gauge.h"
#include "engine/repair_host.h"
#include "repairui/form_rules.h"
#include "repairui/repair_result.h"
#include "repairui/window_log.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace kelvane {

class TAnimation;
class TDialogs;
class TGauge;
class TResultsView;
class TDragEdit;
class TFileList;
class TLinkLabel;
class TRegistryStore;

inline constexpr const char* kApplicationTitle = "Kelvane v1.5";
// Shared by both pages.
inline constexpr const char* kOpenFilter =
    "Zip files (*.zip)|*.zip|Self extracting files (*.exe)|*.exe|All files (*.*)|*.*";
inline constexpr const char* kStartCaption = "&Start Repair";
inline constexpr const char* kStopCaption = "&Stop Repair";

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // Runs the start-up sequence: options from `store`, the command line
    // read. `helpFile` is what the Help button opens.
    TMainForm(TDialogs& dialogs, const TRegistryStore& store, const std::vector<std::string>& arguments,
              std::string helpFile, QWidget* parent = nullptr);
    // Runs the shut-down sequence: the controls back into the stored options.
    ~TMainForm() override;

    // The damaged file named on the command line: repaired at once when it
    // exists (then the program ends with switch E), else reported.
    void RunCommandLine();

    bool RepairRunning() const { return host_.RepairRunning.load(); }
    const std::vector<std::string>& RepairLog() const { return log_.Lines(); }
    const TSetting& Setting() const { return setting_; }
    // What the last repair on the Repair page did; null before any.
    const std::shared_ptr<const TRepairResult>& LastResult() const { return lastResult_; }

    // Named like the window's handlers, for the program and its tests.
    void btnSrcMoreClick();
    void btnDstMoreClick();
    void txtSrcFileChange();
    void txtDstFileChange();
    void txtSrcFileDropFile(const QString& file);
    void btnRepairClick();
    void btnSaveLogClick();
    void btnHelpClick();
    void chkSFXClick();
    void chkCrossRefClick();
    void btnMoreDirClick();
    void pcMainChange(int index);
    void labHomepageClick();
    void labEmailClick();
    void btnBatchRepairClick();
    void btnAddFilesClick();
    void btnRemoveFilesClick();
    void btnRemoveAllClick();
    void btnBatchResultsClick();
    void FileListKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void FileListDropFiles(const QStringList& files);
    void ProgressProc(uint8_t value, uint8_t kind);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    void NameControls();
    QWidget* CreateRepairPage();
    QWidget* CreateBatchPage();
    QWidget* CreateOptionsPage();
    QWidget* CreateAdvancedPage();
    QWidget* CreateAboutPage();
    void ConnectHandlers();
    void FormCreate(const TRegistryStore& store);
    void FormDestroy();
    void ApplyStoredOptions();
    void SyncOptions();
    void ShowInformation(const std::string& text);
    void ShowError(const std::string& text);
    void PassFailed(const Exception& e);
    void ShowOpenFailure(const std::string& target);
    void ShowResults(std::shared_ptr<const TRepairResult> result);
    bool AskOverwrite(const std::string& target);
    void SetRunning(bool running);
    void SetBatchRunning(bool running);
    void CloseIfPending();

    TDialogs& dialogs_;
    const TRegistryStore& store_;
    TCommandLine commandLine_;
    std::string helpFile_;
    TSetting setting_;
    TRepairHost host_;
    TGaugeModel gauge_;
    // Puts the model's position on the bar.
    TCoalescedUpdate showGauge_;
    bool closePending_ = false;
    // A batch run is on the stack, also after a Stop click until it has
    // wound up: the list keeps still under it.
    bool batchRunning_ = false;
    // The entries of the pass under way; the results of the last finished one.
    TResultCollector results_;
    std::shared_ptr<const TRepairResult> lastResult_;

    QLabel* imgBanner = nullptr;
    QTabWidget* pcMain = nullptr;
    QFrame* pnlGauge = nullptr;
    TGauge* Gauge = nullptr;
    TAnimation* Animate = nullptr;

    QLabel* Label2 = nullptr;
    TDragEdit* txtSrcFile = nullptr;
    QPushButton* btnSrcMore = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* txtDstFile = nullptr;
    QPushButton* btnDstMore = nullptr;
    QLabel* Label4 = nullptr;
    QPlainTextEdit* txtRepairLog = nullptr;
    QPushButton* btnRepair = nullptr;
    QPushButton* btnSaveLog = nullptr;
    QPushButton* btnHelp = nullptr;

    TFileList* FileList = nullptr;
    QPushButton* btnBatchRepair = nullptr;
    QPushButton* btnAddFiles = nullptr;
    QPushButton* btnRemoveFiles = nullptr;
    QPushButton* btnRemoveAll = nullptr;
    QPushButton* btnBatchResults = nullptr;

    QCheckBox* chkSFX = nullptr;
    QCheckBox* chkPadding = nullptr;
    QCheckBox* chkCRC32 = nullptr;
    QCheckBox* chkCrossRef = nullptr;
    QCheckBox* chkRepairGap = nullptr;
    QCheckBox* chkOpenFixed = nullptr;
    QCheckBox* chkText = nullptr;

    QLineEdit* txtTempDir = nullptr;
    QPushButton* btnMoreDir = nullptr;

    QLabel* imgIcon = nullptr;
    TLinkLabel* labHomepage = nullptr;
    TLinkLabel* labEmail = nullptr;

    TResultsView* frmResults = nullptr;

    TWindowLog log_;
};

}  // namespace kelvane
