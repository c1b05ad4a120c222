// libFuzzer target: the whole salvage pass, central-directory scan and CRC
// checks included, over an arbitrary damaged file. Byte 0 chooses the
// options (bit 0 cross-reference, bit 1 CRC fix, bit 2 gap recovery, bit 3
// text marks); the rest is the file. The pass must end, never crash, report
// no error but that there was nothing to salvage, and write no more than
// OutputSizeBound.
//
// A few hundred bytes can legitimately ask for gigabytes of work: sizes found
// in front of a signature may claim them. Each run therefore gets a small
// time budget, spent through the same Stop a user would click, and the files
// live in memory (/dev/shm when there is one) so that a run costs no disk
// writes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/salvage_pass.h"
#include "platform/events.h"
#include "platform/exceptions.h"

namespace {

constexpr auto kRunBudget = std::chrono::milliseconds(200);

// The most a repair may write for a damaged file of `sourceSize` bytes: twice
// the file, or the file and 64 MiB when that is more. Whatever sizes the
// damaged headers claim, the output stays within this.
constexpr int64_t kOutputSlack = int64_t{64} << 20;
constexpr int64_t OutputSizeBound(int64_t sourceSize) {
    return std::max(2 * sourceSize, sourceSize + kOutputSlack);
}

// Far above the bound for any input libFuzzer makes, so that a runaway
// output is reported by the bound check rather than cut short by the limit.
constexpr rlim_t kFileSizeLimit = 8 * kOutputSlack;

std::string g_folder;  // the run's folder once made

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

// A broken promise of the pass: the run ends as a crash, with the reason.
// libFuzzer keeps the input; the folder goes, since nothing after this would
// remove it.
[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "salvage_fuzz: %s\n", what.c_str());
    RemoveFolder();
    std::abort();
}

// The run's folder, in memory when the system has one, removed at exit.
struct Files {
    std::string dir;
    std::string source;
    std::string target;

    Files() {
        std::error_code error;
        const auto base = std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                                          : std::filesystem::temp_directory_path();
        std::string pattern = (base / "kelvane-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) Broken("cannot create " + pattern);
        dir = g_folder = pattern;
        source = dir + "/damaged.zip";
        target = dir + "/fixed.zip";
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
        const rlimit limit{kFileSizeLimit, kFileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~Files() { RemoveFolder(); }
};

class NullLog : public kelvane::TRepairLog {
public:
    void Append(const std::string&) override {}
};

// The output's size, 0 when the pass left none; the output is removed, so
// that a large one does not hold memory until the next run.
int64_t TakeOutputSize(const std::string& target) {
    struct stat st {};
    const int64_t size = stat(target.c_str(), &st) == 0 ? st.st_size : 0;
    unlink(target.c_str());
    return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvane;
    static const Files files;
    if (size < 1) return 0;
    FILE* f = std::fopen(files.source.c_str(), "wb");
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    NullLog log;
    TRepairHost host;
    host.Options.CrossRef = data[0] & 1;
    host.Options.FixCRC = data[0] & 2;
    host.Options.RepairGap = data[0] & 4;
    host.Options.ChkText = data[0] & 8;
    host.Options.TempDir = files.dir;
    host.RepairLog = &log;
    host.RepairRunning.store(true);
    std::string error;
    host.ShowError = [&error](const Exception& e) { error = e.Message() + " " + e.Cause(); };
    const auto deadline = std::chrono::steady_clock::now() + kRunBudget;
    SetProcessEventsHook([&host, deadline] {
        if (std::chrono::steady_clock::now() > deadline) host.RepairRunning.store(false);
    });
    int lastKind = -1;
    const TProgressProc progress = [&](uint8_t value, uint8_t kind) {
        if (kind > kProgressPhaseDone || (kind == kProgressPercent && value > 100)) {
            Broken("progress " + std::to_string(value) + " of kind " + std::to_string(kind));
        }
        lastKind = kind;
    };
    SalvagePass(host, files.source, files.target, progress);
    SetProcessEventsHook({});

    const auto sourceSize = static_cast<int64_t>(size - 1);
    const int64_t outputSize = TakeOutputSize(files.target);
    if (outputSize > OutputSizeBound(sourceSize)) {
        Broken("output of " + std::to_string(outputSize) + " bytes for a damaged file of " +
               std::to_string(sourceSize) + ", more than " + std::to_string(OutputSizeBound(sourceSize)));
    }
    const bool nothingFound = error.rfind("No local header found", 0) == 0 ||
                              error.rfind("No entry could be salvaged", 0) == 0;
    if (!error.empty() && !nothingFound) Broken("the pass failed: " + error);
    if (lastKind != kProgressReset) Broken("the gauge was not reset at the end");
    return 0;
}
