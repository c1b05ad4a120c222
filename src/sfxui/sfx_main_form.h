// The self-extractor's window: it names the archive, proposes a folder and
// extracts every entry into it when Unzip is pressed, asking before it
// replaces a file (unless told not to) and for passwords.
//
// The window holds no extraction logic: its handlers read the controls, hand
// them to the unzip run the console mode uses as well, and show the answer.
// The meter processes the window's events whenever its value changes, so
// Close, About, "..." and the check box work during a run; Close then asks
// whether to abort, and an abort stops the run at its next progress report.
#pragma once

#include <QProgressBar>
#include <QWidget>
#include <string>

#include "sfxarchive/unzipper.h"
#include "sfxui/modal_run.h"
#include "sfxui/unzip_run.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvane {

class TDialogs;
class TRegistryStore;

inline constexpr const char* kSfxTitle = "Tovik Self-Extractor";

// The archive meter: navy on the window's colour, empty again at 100; every
// change is drawn at once and lets the window handle its pending events.
class TMeterBar : public QProgressBar, public TKzMeter {
public:
    explicit TMeterBar(QWidget* parent);
    void SetPosition(uint8_t percent) override;
};

class TSfxMainForm : public QWidget, private TSfxPrompts {
    Q_OBJECT
public:
    // `archive`: the file to open on every Unzip (the running program);
    // `programName`: its name as the window shows it. The overwrite choice
    // comes from `store` and goes back to it when the window closes.
    // `showModal` shows the password dialog and the About box.
    TSfxMainForm(TDialogs& dialogs, const TRegistryStore& store, std::string archive, const std::string& programName,
                 TModalRun showModal = RunDialogLoop, QWidget* parent = nullptr);

    const TSfxFlags& Flags() const { return run_.Flags; }

    // Named like the window's handlers, for the program and its tests.
    void btnUnzipClick();
    void btnMoreClick();
    void btnCloseClick();
    void btnAboutClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate(const std::string& programName);
    void FormClose(QCloseEvent* event);
    TOverwriteAnswer AskOverwrite(const std::string& path) override;
    void AskPassword(std::string& password) override;
    void ShowFailure(const std::string& message);

    TDialogs& dialogs_;
    const TRegistryStore& store_;
    std::string archive_;
    TModalRun showModal_;
    TKzUnZipper KzUnZipper;
    TUnzipRun run_;

    QLabel* labPrompt = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtFolder = nullptr;
    QPushButton* btnMore = nullptr;
    QCheckBox* chkOverwrite = nullptr;
    TMeterBar* KzMeter = nullptr;
    QPushButton* btnUnzip = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnAbout = nullptr;
};

}  // namespace kelvane
