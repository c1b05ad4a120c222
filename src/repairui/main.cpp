// tovik: the repair program's window. Command line: [-o] [-e] DAMAGED-FILE,
// switches in either letter case: -o opens or runs the repaired file, -e
// ends the program once the repair is done.
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <exception>

#include "dialogs/qt_dialogs.h"
#include "platform/events.h"
#include "repairui/main_form.h"
#include "repairui/setting.h"

namespace {

// An error that escapes a handler is shown in an error box captioned with
// the program's title; the program goes on.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            QString text = QString::fromStdString(e.what());
            if (!text.endsWith('.')) text += '.';  // a sentence, as the log writes them
            QMessageBox::critical(activeWindow(), kelvane::kApplicationTitle, text);
        }
        return false;
    }
};

// tovik.html beside the program, as built; else where it is installed.
std::string HelpFile() {
    const QString beside = QCoreApplication::applicationDirPath() + "/tovik.html";
    if (QFileInfo::exists(beside)) return beside.toStdString();
    return (QCoreApplication::applicationDirPath() + "/../share/kelvane/tovik.html").toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    QApplication::setApplicationName("tovik");
    QApplication::setWindowIcon(QIcon(":/tovik/icon.png"));
    kelvane::SetProcessEventsHook([] { QCoreApplication::processEvents(); });

    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) arguments.push_back(argument.toStdString());
    kelvane::TQtDialogs dialogs(nullptr);
    const kelvane::TRegistryStore store(kelvane::TRegistryStore::UserStoreFile());
    kelvane::TMainForm form(dialogs, store, arguments, HelpFile());
    dialogs.SetOwner(&form);
    form.show();
    QTimer::singleShot(0, &form, &kelvane::TMainForm::RunCommandLine);
    return QApplication::exec();
}
