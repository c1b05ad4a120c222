/*
 * Turns toolkit-neutral requests into modal Qt boxes and choosers, and hands files and addresses
 * to the desktop. Strings cross as UTF-8 in both directions. A box or chooser blocks its caller
 * until the user answers, and a cancelled chooser yields an empty optional. Opening does not wait:
 * a program is started detached, while anything else goes to an opener process whose exit is
 * reported from the event loop, so that loop must be running.
 */
#include "dialogs/qt_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <map>
#include <memory>

namespace kelvane {

namespace {

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// The ampersand marks the shortcut letter; "N&o to All" takes O because "&No" already has N.
const char* ButtonCaption(TMessageButton button) {
    switch (button) {
    case TMessageButton::kOk:
        return "OK";
    case TMessageButton::kYes:
        return "&Yes";
    case TMessageButton::kNo:
        return "&No";
    case TMessageButton::kCancel:
        return "Cancel";
    case TMessageButton::kNoToAll:
        return "N&o to All";
    case TMessageButton::kYesToAll:
        return "Yes to &All";
    }
    return "";
}

QMessageBox::Icon QtIcon(TMessageIcon icon) {
    switch (icon) {
    case TMessageIcon::kNone:
        return QMessageBox::NoIcon;
    case TMessageIcon::kInformation:
        return QMessageBox::Information;
    case TMessageIcon::kWarning:
        return QMessageBox::Warning;
    case TMessageIcon::kError:
        return QMessageBox::Critical;
    case TMessageIcon::kQuestion:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Runs xdg-open on `what` and reports a failure to start it, or its
// failing exit status (4: no application for the type), through `failed`
// once it has ended. The process has no parent: should the program end
// first, the opener and what it opened carry on.
void WatchOpener(const QString& what, std::function<void()> failed) {
    auto* opener = new QProcess;
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());
    // Both handlers below share this one callback, which may be empty.
    auto report = std::make_shared<std::function<void()>>(std::move(failed));
    QObject::connect(opener, &QProcess::finished, opener, [opener, report](int code, QProcess::ExitStatus status) {
        if ((status != QProcess::NormalExit || code != 0) && *report) (*report)();
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, report](QProcess::ProcessError error) {
        // A crash raises this signal and finished() as well, so only a failed start, which never
        // reaches finished(), is handled here. Otherwise the callback would run twice.
        if (error != QProcess::FailedToStart) return;
        if (*report) (*report)();
        // The process is still emitting its signal, so it is deleted later from the event loop
        // rather than here.
        opener->deleteLater();
    });
    // Started after both connections are made, so that a failure raised during the call is still
    // heard.
    opener->start("xdg-open", {what});
}

}  // namespace

// Adds to the dialog's selection the files named in its text box. With quotes, each quoted part is
// a name: "a.zip" "b.zip" gives two. Without quotes the whole text is one name, so spaces in it
// survive.
QStringList WithTypedNames(const QStringList& selected, const QString& typed, const QString& folder) {
    QStringList names;
    if (typed.contains('"')) {
        static const QRegularExpression quoted("\"([^\"]+)\"");
        for (auto match = quoted.globalMatch(typed); match.hasNext();) names << match.next().captured(1);
    } else if (!typed.trimmed().isEmpty()) {
        names << typed;
    }
    QStringList files = selected;
    for (const QString& name : names) {
        // A relative name is taken from the folder and an absolute one stays as it is. Cleaning
        // removes "." and ".." steps, so the duplicate test compares like with like; names that
        // are not existing files are dropped.
        const QString path = QDir::cleanPath(QDir(folder).absoluteFilePath(name));
        if (!files.contains(path) && QFileInfo(path).isFile()) files << path;
    }
    return files;
}

// Converts description and pattern pairs to Qt's form: "All files (*.*)|*.*" becomes "All files
// (*)", and "*.zip;*.zipx" becomes "*.zip *.zipx". Order is kept, since callers' indexes rely on
// it; a last part without a partner is ignored.
QStringList QtNameFilters(const std::string& filter) {
    const QStringList parts = ToQt(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString& pattern = parts[i + 1];
        QString qtPattern = pattern;
        qtPattern.replace(';', ' ').replace("*.*", "*");
        const QString shown = "(" + pattern + ")";
        // A description that already shows its pattern loses it here, or the pattern would appear
        // twice.
        if (description.endsWith(shown)) description.chop(shown.size());
        else description += ' ';
        filters << description + "(" + qtPattern + ")";
    }
    return filters;
}

TMessageButton TQtDialogs::ShowMessage(const TMessage& message) {
    QMessageBox box(QtIcon(message.icon), ToQt(message.caption), ToQt(message.text).replace("\r\n", "\n"),
                    QMessageBox::NoButton, owner_);
    // Custom buttons all of one role keep the order given: Qt sorts buttons by role.
    std::map<QAbstractButton*, TMessageButton> answers;
    for (const TMessageButton button : message.buttons) {
        QPushButton* pushButton = box.addButton(ButtonCaption(button), QMessageBox::ActionRole);
        answers[pushButton] = button;
        if (button == message.defaultButton) box.setDefaultButton(pushButton);
        if (button == message.escapeButton) box.setEscapeButton(pushButton);
    }
    box.exec();
    // The clicked button is looked up by pointer; if none of ours was clicked, the escape answer
    // stands.
    const auto answer = answers.find(box.clickedButton());
    return answer != answers.end() ? answer->second : message.escapeButton;
}

std::optional<TFileChoice> TQtDialogs::ChooseFile(const TFileRequest& request) {
    // The desktop's own dialog where the platform has one (its theme or the
    // portal); Qt's own otherwise.
    QFileDialog dialog(owner_);
    const QStringList filters = QtNameFilters(request.filter);
    dialog.setNameFilters(filters);
    // The request counts filters from 1 and the list from 0. An index out of range leaves the
    // dialog's own initial choice.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) {
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    }
    switch (request.kind) {
    case TFileRequest::TKind::kOpen:
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case TFileRequest::TKind::kOpenMany:
        dialog.setFileMode(QFileDialog::ExistingFiles);
        break;
    case TFileRequest::TKind::kSave:
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.promptOverwrite);
        break;
    }
    // Back to counting from 1; a filter not in the list gives -1 + 1 = 0.
    const auto chosenIndex = [&dialog, &filters] { return static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1; };
    if (request.defaultExtension) {
        dialog.setDefaultSuffix(ToQt(request.defaultExtension(chosenIndex())));
        // Capturing by reference is sound because the dialog lives and runs entirely within this
        // call.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&] {
            dialog.setDefaultSuffix(ToQt(request.defaultExtension(chosenIndex())));
        });
    }
    if (!request.fileName.empty()) dialog.selectFile(ToQt(request.fileName));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    QStringList files = dialog.selectedFiles();
    // Qt's own dialog names its box for the typed names; the desktop's has none.
    if (const auto* typed = dialog.findChild<QLineEdit*>("fileNameEdit");
        typed != nullptr && request.kind == TFileRequest::TKind::kOpenMany) {
        files = WithTypedNames(files, typed->text(), dialog.directory().absolutePath());
    }
    TFileChoice choice;
    for (const QString& file : files) choice.files.push_back(file.toStdString());
    choice.filterIndex = chosenIndex();
    return choice;
}

std::optional<std::string> TQtDialogs::ChooseFolder(const std::string& title) {
    const QString folder = QFileDialog::getExistingDirectory(
        owner_, ToQt(title), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
}

void TQtDialogs::ShellOpen(const std::string& target, std::function<void()> failed) {
    const QFileInfo file(ToQt(target));
    // Folders usually carry the execute bit too, so isFile() keeps them out of this branch and
    // sends them to the opener.
    if (file.isFile() && file.isExecutable()) {
        // A program runs as long as it likes; only a failure to start it counts.
        if (!QProcess::startDetached(file.absoluteFilePath(), {}) && failed) failed();
        return;
    }
    // A file goes by its absolute path, so that no name is ever read as one
    // of the opener's options.
    const QString what = file.exists() ? file.absoluteFilePath() : ToQt(target);
    WatchOpener(what, std::move(failed));
}

}  // namespace kelvane
