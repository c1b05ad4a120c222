// The Advanced Options page: the folder for temporary files.
#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace kelvane {

class TDialogs;
struct TSetting;

class TAdvancedPage : public QWidget {
    Q_OBJECT
public:
    explicit TAdvancedPage(TDialogs& dialogs, QWidget* parent = nullptr);

    void Show(const TSetting& setting);
    // The page's boxes into `setting`'s options.
    void Read(TSetting& setting) const;

    void btnMoreDirClick();

signals:
    // A box changed.
    void Changed();

private:
    void CreateControls();
    void ConnectHandlers();

    TDialogs& dialogs_;
    QLineEdit* txtTempDir = nullptr;
    QPushButton* btnMoreDir = nullptr;
};

}  // namespace kelvane
