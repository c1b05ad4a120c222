// Renders the self-extractor's windows to PNG files, offscreen: the main
// window idle and with its meter part-way, the password dialog and the
// About box. Used by scripts/screenshots.sh.
//
//     wrenlet_screenshots FOLDER
#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <cstdio>

#include "platform/registry_store.h"
#include "sfxui/about_box.h"
#include "sfxui/pwd_form.h"
#include "sfxui/sfx_main_form.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

// Builds the real windows on a throwaway store and grabs them one after another into the folder
// named on the command line. The main form comes first and serves as parent of the password dialog
// and the About box.
int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setWindowIcon(application.style()->standardIcon(QStyle::SP_DirOpenIcon));
    if (argc != 2) {
        std::fprintf(stderr, "usage: wrenlet_screenshots FOLDER\n");
        return 2;
    }
    const QString folder = argv[1];
    const auto save = [&folder](QWidget& window, const char* name) {
        window.show();
        // Lets the pending show, layout and paint events run, so that the grab shows the window in
        // its settled state.
        QCoreApplication::processEvents();
        const QString file = folder + "/wrenlet-" + name + ".png";
        if (!window.grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    };

    // Declared before the store and the form, so it is destroyed after them and the folder
    // outlasts its users.
    kelvane::test::TempDir config;
    const kelvane::TRegistryStore store(config / "registry.reg");
    kelvane::test::ScriptedDialogs dialogs;
    kelvane::TSfxMainForm form(dialogs, store, config / "setup.exe", "setup.exe");
    save(form, "main");
    form.findChild<kelvane::TMeterBar*>("KzMeter")->setValue(40);
    save(form, "main-meter");

    kelvane::TPwdForm password(&form);
    password.findChild<QLineEdit*>("txtPwd")->setText("secret");
    password.SetMasked(true);
    save(password, "password-masked");
    password.SetMasked(false);
    save(password, "password-unmasked");
    password.close();

    kelvane::TAboutBox about(dialogs, &form);
    save(about, "about");
    about.close();
    form.close();
    return 0;
}
