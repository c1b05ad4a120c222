// The repair program's one window: a banner, the five pages, and under them
// the gauge and the animation that show a repair at work. Each page is a
// class of its own; the window holds what the pages share (the options, the
// log, the stop flag) and runs the two repair commands behind their Start
// buttons.
//
// The window holds no repair logic: its commands read the pages, hand them
// to the engine and show what comes back. The engine processes the
// window's events while it works, so every handler may run in the middle of
// a repair; a click on Start then only clears RepairRunning.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "engine/repair_host.h"
#include "repairui/form_rules.h"
#include "repairui/repair_result.h"
#include "repairui/window_log.h"
#include "repairui/window_texts.h"

class QLabel;
class QTabWidget;

namespace kelvane {

class Exception;
class TAboutPage;
class TAdvancedPage;
class TAnimation;
class TBatchPage;
class TDialogs;
class TGaugePanel;
class TOptionsPage;
class TRegistryStore;
class TRepairPage;
class TResultsView;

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
    std::vector<std::string> RepairLog() const { return log_.Lines().Strings(); }
    const TSetting& Setting() const { return setting_; }
    // What the last repair on the Repair page did; null before any.
    const std::shared_ptr<const TRepairResult>& LastResult() const { return lastResult_; }

    // The Start buttons of the Repair and the Batch Repair page.
    void btnRepairClick();
    void btnBatchRepairClick();
    void pcMainChange(int index);
    void ProgressProc(uint8_t value, uint8_t kind);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    void ConnectHandlers();
    void FormCreate();
    void FormDestroy();
    void SyncOptions();
    bool Busy() const;
    void PassFailed(const Exception& e);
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
    bool closePending_ = false;
    // The entries of the pass under way; the results of the last finished one.
    TResultCollector results_;
    std::shared_ptr<const TRepairResult> lastResult_;
    TWindowLog log_;

    QLabel* imgBanner = nullptr;
    QTabWidget* pcMain = nullptr;
    TRepairPage* tsRepair = nullptr;
    TBatchPage* tsBatch = nullptr;
    TOptionsPage* tsOptions = nullptr;
    TAdvancedPage* tsAdvanced = nullptr;
    TAboutPage* tsAbout = nullptr;
    TGaugePanel* pnlGauge = nullptr;
    TAnimation* Animate = nullptr;
    TResultsView* frmResults = nullptr;
};

}  // namespace kelvane
