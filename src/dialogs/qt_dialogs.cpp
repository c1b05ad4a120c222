#include "dialogs/qt_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <map>

namespace kelvane {

namespace {

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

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

}  // namespace

QStringList QtNameFilters(const std::string& filter) {
    const QStringList parts = ToQt(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString& pattern = parts[i + 1];
        QString qtPattern = pattern;
        qtPattern.replace(';', ' ').replace("*.*", "*");
        const QString shown = "(" + pattern + ")";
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
    const auto answer = answers.find(box.clickedButton());
    return answer != answers.end() ? answer->second : message.escapeButton;
}

std::optional<TFileChoice> TQtDialogs::ChooseFile(const TFileRequest& request) {
    QFileDialog dialog(owner_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QStringList filters = QtNameFilters(request.filter);
    dialog.setNameFilters(filters);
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
    const auto chosenIndex = [&dialog, &filters] { return static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1; };
    if (request.defaultExtension) {
        dialog.setDefaultSuffix(ToQt(request.defaultExtension(chosenIndex())));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&] {
            dialog.setDefaultSuffix(ToQt(request.defaultExtension(chosenIndex())));
        });
    }
    if (!request.fileName.empty()) dialog.selectFile(ToQt(request.fileName));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    TFileChoice choice;
    for (const QString& file : dialog.selectedFiles()) choice.files.push_back(file.toStdString());
    choice.filterIndex = chosenIndex();
    return choice;
}

std::optional<std::string> TQtDialogs::ChooseFolder(const std::string& title) {
    const QString folder = QFileDialog::getExistingDirectory(
        owner_, ToQt(title), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
}

bool TQtDialogs::ShellOpen(const std::string& target) {
    const QFileInfo file(ToQt(target));
    if (file.isFile() && file.isExecutable()) return QProcess::startDetached(file.absoluteFilePath(), {});
    return QProcess::startDetached("xdg-open", {ToQt(target)});
}

}  // namespace kelvane
