// The dialogs of a Qt window: QMessageBox, QFileDialog (the desktop's own
// where the platform offers one), and the shell's "open" through xdg-open
// (an executable file is started directly).
#pragma once

#include <QStringList>

#include "dialogs/dialogs.h"

class QWidget;

namespace kelvane {

class TQtDialogs : public TDialogs {
public:
    // Every dialog is modal to `owner`.
    explicit TQtDialogs(QWidget* owner) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

    TMessageButton ShowMessage(const TMessage& message) override;
    std::optional<TFileChoice> ChooseFile(const TFileRequest& request) override;
    std::optional<std::string> ChooseFolder(const std::string& title) override;
    void ShellOpen(const std::string& target, std::function<void()> failed) override;

private:
    QWidget* owner_;
};

// "Zip files (*.zip)|*.zip|All files (*.*)|*.*" as Qt's name filters, one
// per pair; "*.*" matches every name, as it does in such filters.
QStringList QtNameFilters(const std::string& filter);

}  // namespace kelvane
