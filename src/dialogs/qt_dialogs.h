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

// The names typed into Qt's own file dialog (`"a.zip" "b.txt"`, or one name
// unquoted) that `selected` lacks, as paths in `folder`, added after the
// selected ones. The dialog hands back only the files its list shows when
// any of them is selected, dropping a typed name the type filter hides;
// such a name still names a file, which is the file meant.
QStringList WithTypedNames(const QStringList& selected, const QString& typed, const QString& folder);

// "Zip files (*.zip)|*.zip|All files (*.*)|*.*" as Qt's name filters, one
// per pair; "*.*" matches every name, as it does in such filters.
QStringList QtNameFilters(const std::string& filter);

}  // namespace kelvane
