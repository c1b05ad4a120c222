// The Repair page: the damaged file, the output file, the repair log and
// the column of buttons under the animation. Its handlers browse, keep the
// Start button's enabling rule and save the log; the repair itself runs in
// the main window, which shares the gauge and the animation with the Batch
// Repair page.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvane {

class TDialogs;
class TDragEdit;
class TLogView;
class TWindowLog;
struct TSetting;

class TRepairPage : public QWidget {
    Q_OBJECT
public:
    // `log` is shown in the page's log box and saved from it; the dialogs'
    // filter indexes go to and come from `setting`; `helpFile` is what Help
    // opens.
    TRepairPage(TDialogs& dialogs, TSetting& setting, TWindowLog& log, std::string helpFile,
                QWidget* parent = nullptr);

    std::string Source() const;
    std::string Target() const;
    void SetSource(const std::string& file);
    void AcceptFiles(bool accept);
    // The Start button turns into Stop while a repair runs.
    void SetRunning(bool running);
    QPushButton* StartButton() const { return btnRepair; }

    void btnSrcMoreClick();
    void btnDstMoreClick();
    void txtSrcFileChange();
    void txtDstFileChange();
    void txtSrcFileDropFile(const QString& file);
    void btnSaveLogClick();
    void btnHelpClick();

signals:
    // Start or Stop clicked.
    void StartClicked();

private:
    void CreateControls();
    void ConnectHandlers();

    TDialogs& dialogs_;
    TSetting& setting_;
    TWindowLog& log_;
    std::string helpFile_;

    QLabel* Label2 = nullptr;
    TDragEdit* txtSrcFile = nullptr;
    QPushButton* btnSrcMore = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* txtDstFile = nullptr;
    QPushButton* btnDstMore = nullptr;
    QLabel* Label4 = nullptr;
    TLogView* txtRepairLog = nullptr;
    QPushButton* btnRepair = nullptr;
    QPushButton* btnSaveLog = nullptr;
    QPushButton* btnHelp = nullptr;
};

}  // namespace kelvane
