// The Batch Repair page against tovik-cli --batch on the same small damaged
// archives: the page offscreen, driven by its own buttons with scripted
// dialogs, in this process; tovik-cli as a program of its own, its log to
// /dev/null. Best of ROUNDS runs each, alternating, every output removed
// before each run; a run counts only when all archives were repaired.
//
//     batch_page_bench [COUNT] [ROUNDS]        (defaults: 200 archives, 5 rounds)
#include <QApplication>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/registry_store.h"
#include "repairui/main_form.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr double kGoal = 1.2;  // the page may take at most this much of tovik-cli's time

double Seconds(TClock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

void RemoveOutputs(const std::vector<std::string>& sources) {
    for (const std::string& source : sources) {
        std::filesystem::remove(source.substr(0, source.size() - 4) + "_fixed.zip");
    }
}

// One run through the page; negative when not every file was repaired.
double PageRun(kelvane::TMainForm& form, kelvane::test::ScriptedDialogs& dialogs, size_t count) {
    dialogs.messages.clear();
    const auto start = TClock::now();
    form.findChild<QPushButton*>("btnBatchRepair")->click();
    const double seconds = Seconds(TClock::now() - start);
    const std::string expected = std::to_string(count) + " file(s) repaired successfully";
    if (dialogs.messages.size() != 1 || dialogs.messages[0].text != expected) return -1;
    return seconds;
}

// One run of tovik-cli; negative when it did not exit 0.
double CliRun(const std::vector<std::string>& sources) {
    std::string command = std::string(TOVIK_CLI) + " -f --batch";
    for (const std::string& source : sources) command += " " + kelvane::test::ShellQuote(source);
    command += " >/dev/null 2>&1";
    const auto start = TClock::now();
    const int status = kelvane::test::RunCommand(command);
    const double seconds = Seconds(TClock::now() - start);
    return status == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    kelvane::SetProcessEventsHook([] { QCoreApplication::processEvents(); });
    const size_t count = argc > 1 ? std::stoul(argv[1]) : 200;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;

    kelvane::test::TempDir work;
    std::vector<std::string> sources;
    for (size_t i = 0; i < count; ++i) {
        sources.push_back(work / ("damaged" + std::to_string(i) + ".zip"));
        std::filesystem::copy_file(std::string(KELVANE_EXAMPLES_DIR) + "/damaged.zip", sources.back());
    }
    const kelvane::TRegistryStore store(work / "registry.reg");
    kelvane::test::ScriptedDialogs dialogs;
    kelvane::TMainForm form(dialogs, store, {}, "tovik.html");
    form.show();
    dialogs.fileChoices.push_back(kelvane::TFileChoice{sources, 1});
    form.findChild<QPushButton*>("btnAddFiles")->click();

    double bestPage = 1e9;
    double bestCli = 1e9;
    for (int round = 0; round < rounds; ++round) {
        RemoveOutputs(sources);
        const double page = PageRun(form, dialogs, count);
        RemoveOutputs(sources);
        const double cli = CliRun(sources);
        if (page < 0 || cli < 0) {
            std::fprintf(stderr, "round %d: %s did not repair every archive\n", round + 1, page < 0 ? "the page" : "tovik-cli");
            return 1;
        }
        bestPage = std::min(bestPage, page);
        bestCli = std::min(bestCli, cli);
    }
    RemoveOutputs(sources);
    const double ratio = bestPage / bestCli;
    std::printf("%zu archives, best of %d: page %.1f ms, tovik-cli --batch %.1f ms, ratio %.2f (goal <= %.1f: %s)\n",
                count, rounds, bestPage * 1e3, bestCli * 1e3, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return ratio <= kGoal ? 0 : 1;
}
