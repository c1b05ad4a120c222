// Renders every page of the main window to PNG files, offscreen: idle,
// during a repair of DAMAGED and after it; then the Batch Repair page
// during and after a batch with DAMAGED among small copies of its head,
// stopped once pictured; then the results view after a repair of MIXED (an
// archive whose entries fare differently), and the Batch Repair page after
// a batch of files with long paths, at the default size and enlarged. Used
// by scripts/screenshots.sh. Between them, the Advanced Options page with a
// rescue folder, and the log of a repair of MIXED that rescued into it.
//
//     tovik_screenshots FOLDER DAMAGED MIXED
#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QCheckBox>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/events.h"
#include "platform/registry_store.h"
#include "repairui/main_form.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace {

const char* const kPageNames[] = {"repair", "batch", "options", "advanced", "about"};

void Shoot(QWidget& form, const QString& folder, const QString& name) {
    QCoreApplication::processEvents();
    const QString file = folder + "/" + name + ".png";
    if (!form.grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
}

void ShootPages(kelvane::TMainForm& form, const QString& folder, const QString& state) {
    auto* pages = form.findChild<QTabWidget*>("pcMain");
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        Shoot(form, folder, state + "-" + kPageNames[i]);
    }
    pages->setCurrentIndex(0);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(":/tovik/icon.png"));
    if (argc != 4) {
        std::fprintf(stderr, "usage: tovik_screenshots FOLDER DAMAGED MIXED\n");
        return 2;
    }
    const QString folder = argv[1];
    const std::string damaged = argv[2];
    const std::string mixed = argv[3];
    kelvane::test::TempDir config;
    const kelvane::TRegistryStore store(config / "registry.reg");
    kelvane::test::ScriptedDialogs dialogs;
    kelvane::TMainForm form(dialogs, store, {}, "tovik.html");
    form.show();
    ShootPages(form, folder, "idle");

    // During the repair: once the pass has run a while, from inside its
    // event processing; after it: while the result box is up, and once more
    // when the command is over.
    QElapsedTimer sinceStart;
    bool shotDuring = false;
    kelvane::SetProcessEventsHook([&] {
        QCoreApplication::processEvents();
        if (!shotDuring && sinceStart.isValid() && sinceStart.elapsed() > 1500) {
            shotDuring = true;
            ShootPages(form, folder, "during");
        }
    });
    dialogs.onMessage = [&](const kelvane::TMessage&) { Shoot(form, folder, "result-pending"); };
    form.findChild<QLineEdit*>("txtSrcFile")->setText(QString::fromStdString(damaged));
    form.findChild<QLineEdit*>("txtDstFile")->setText(QString::fromStdString(config / "repaired.zip"));
    sinceStart.start();
    form.findChild<QPushButton*>("btnRepair")->click();
    ShootPages(form, folder, "after");
    if (!shotDuring) std::fprintf(stderr, "the repair ended before a picture of it could be taken\n");

    // The batch: two small archives (the first 64 KiB of DAMAGED), DAMAGED,
    // and a file that is not there.
    std::vector<std::string> rows;
    for (const char* name : {"first.zip", "Second.EXE"}) {
        std::ifstream in(damaged, std::ios::binary);
        std::string head(64 << 10, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<size_t>(in.gcount()));
        std::ofstream(config / name, std::ios::binary) << head;
        rows.push_back(config / name);
    }
    rows.push_back(damaged);
    rows.push_back(config / "missing.zip");
    auto* pages = form.findChild<QTabWidget*>("pcMain");
    pages->setCurrentIndex(1);
    dialogs.fileChoices.push_back(kelvane::TFileChoice{rows, 1});
    form.findChild<QPushButton*>("btnAddFiles")->click();
    bool shotBatch = false;
    sinceStart.restart();
    kelvane::SetProcessEventsHook([&] {
        QCoreApplication::processEvents();
        if (!shotBatch && sinceStart.elapsed() > 1500) {
            shotBatch = true;
            Shoot(form, folder, "batch-during");
            form.findChild<QPushButton*>("btnBatchRepair")->click();
        }
    });
    dialogs.onMessage = [&](const kelvane::TMessage&) { Shoot(form, folder, "batch-result-pending"); };
    form.findChild<QPushButton*>("btnBatchRepair")->click();
    Shoot(form, folder, "batch-after");
    if (!shotBatch) std::fprintf(stderr, "the batch ended before a picture of it could be taken\n");
    kelvane::SetProcessEventsHook([] { QCoreApplication::processEvents(); });
    dialogs.onMessage = nullptr;

    // The results view after a repair of MIXED: every entry, then the problems only.
    pages->setCurrentIndex(0);
    form.findChild<QLineEdit*>("txtSrcFile")->setText(QString::fromStdString(mixed));
    form.findChild<QLineEdit*>("txtDstFile")->setText(QString::fromStdString(config / "mixed_fixed.zip"));
    form.findChild<QPushButton*>("btnRepair")->click();
    auto* results = form.findChild<QWidget*>("frmResults");
    Shoot(*results, folder, "results-view");
    results->findChild<QCheckBox*>("chkOnlyProblems")->click();
    Shoot(*results, folder, "results-view-problems");
    results->close();

    // The Advanced Options page with a rescue folder and four threads, and
    // the Repair page after a repair of MIXED that rescued into it.
    pages->setCurrentIndex(3);
    const std::string rescued = config / "rescued";
    std::filesystem::create_directories(rescued);
    form.findChild<QCheckBox*>("chkRescue")->click();
    form.findChild<QLineEdit*>("txtRescueDir")->setText(QString::fromStdString(rescued));
    form.findChild<QSpinBox*>("spnThreads")->setValue(4);
    Shoot(form, folder, "advanced-rescue");
    pages->setCurrentIndex(0);
    form.findChild<QLineEdit*>("txtDstFile")->setText(QString::fromStdString(config / "mixed_rescued.zip"));
    form.findChild<QPushButton*>("btnRepair")->click();
    form.findChild<QWidget*>("frmResults")->close();
    Shoot(form, folder, "rescue-log");
    form.findChild<QCheckBox*>("chkRescue")->click();

    // A batch of files in deep folders: the paths' ends must show.
    const std::filesystem::path deep =
        std::filesystem::path(config / "") / "Downloads" / "archives from the old backup disk" / "March 2024";
    std::filesystem::create_directories(deep);
    std::vector<std::string> deepRows;
    for (const char* name : {"holiday pictures.zip", "quarterly accounts.zip", "setup of the old tool.exe"}) {
        std::filesystem::copy_file(mixed, deep / name, std::filesystem::copy_options::overwrite_existing);
        deepRows.push_back(deep / name);
    }
    pages->setCurrentIndex(1);
    form.findChild<QPushButton*>("btnRemoveAll")->click();
    dialogs.fileChoices.push_back(kelvane::TFileChoice{deepRows, 1});
    form.findChild<QPushButton*>("btnAddFiles")->click();
    form.findChild<QPushButton*>("btnBatchRepair")->click();
    Shoot(form, folder, "batch-long-paths");
    form.resize(900, 560);
    Shoot(form, folder, "batch-long-paths-resized");
    pages->setCurrentIndex(0);
    Shoot(form, folder, "repair-resized");
    return 0;
}
