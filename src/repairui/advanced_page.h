// The Advanced Options page: the folder for temporary files, the folder the
// content of damaged entries is rescued into, and the number of threads
// that verify entries. The page's boxes grow across with the window.
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kelvane {

class TDialogs;
struct TSetting;

class TAdvancedPage : public QWidget {
    Q_OBJECT
public:
    explicit TAdvancedPage(TDialogs& dialogs, QWidget* parent = nullptr);

    void Show(const TSetting& setting);
    // The page's boxes into `setting`'s options; an unchecked rescue box
    // gives no rescue folder.
    void Read(TSetting& setting) const;

    void btnMoreDirClick();
    void chkRescueClick();
    void btnRescueDirClick();

signals:
    // A box changed.
    void Changed();

private:
    void CreateControls();
    void ConnectHandlers();

    TDialogs& dialogs_;
    QLineEdit* txtTempDir = nullptr;
    QPushButton* btnMoreDir = nullptr;
    QCheckBox* chkRescue = nullptr;
    QLineEdit* txtRescueDir = nullptr;
    QPushButton* btnRescueDir = nullptr;
    QSpinBox* spnThreads = nullptr;
};

}  // namespace kelvane
