// libFuzzer target: the whole salvage pass, central-directory scan and CRC
// checks included, over an arbitrary damaged file. Byte 0 chooses the
// options (bit 0 cross-reference, bit 1 CRC fix, bit 2 gap recovery, bit 3
// text marks); the rest is the file. The pass must end and never crash.
//
// A few hundred bytes can legitimately ask for gigabytes of work: sizes found
// in front of a signature may claim them, and the output keeps every entry's
// recorded size. Each run therefore gets a time budget, spent through the
// same Stop a user would click, and outputs are capped in size; a pass may
// fail only by hitting that cap.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/salvage_pass.h"
#include "platform/events.h"
#include "platform/exceptions.h"

namespace {

constexpr auto kRunBudget = std::chrono::seconds(2);
constexpr rlim_t kFileSizeCap = 256 << 20;

struct Files {
    std::string dir;
    std::string source;
    std::string target;
    Files() {
        char pattern[] = "/tmp/kelvane-fuzz-XXXXXX";
        dir = mkdtemp(pattern);
        source = dir + "/damaged.zip";
        target = dir + "/fixed.zip";
        signal(SIGXFSZ, SIG_IGN);  // an oversized write fails instead of ending the process
        const rlimit cap{kFileSizeCap, kFileSizeCap};
        setrlimit(RLIMIT_FSIZE, &cap);
    }
};

class NullLog : public kelvane::TRepairLog {
public:
    void Append(const std::string&) override {}
};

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
    bool failed = false;
    host.ShowError = [&failed](const Exception& e) {
        failed = e.Message().rfind("Cannot write file ", 0) != 0;  // anything but the size cap
    };
    const auto deadline = std::chrono::steady_clock::now() + kRunBudget;
    SetProcessEventsHook([&host, deadline] {
        if (std::chrono::steady_clock::now() > deadline) host.RepairRunning.store(false);
    });
    int lastKind = -1;
    const TProgressProc progress = [&](uint8_t value, uint8_t kind) {
        if (kind > 3 || (kind == 2 && value > 100)) __builtin_trap();
        lastKind = kind;
    };
    SalvagePass(host, files.source, files.target, progress);
    SetProcessEventsHook({});
    if (failed || lastKind != 0) __builtin_trap();
    return 0;
}
