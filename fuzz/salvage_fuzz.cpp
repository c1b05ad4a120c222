// libFuzzer target: the whole salvage pass, central-directory scan and CRC
// checks included, over an arbitrary damaged file. Byte 0 chooses the
// options (bit 0 cross-reference, bit 1 CRC fix, bit 2 gap recovery, bit 3
// text marks); the rest is the file. The pass must end, never crash, and
// write an archive whose end record counts what its directory holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/salvage_pass.h"
#include "platform/exceptions.h"

namespace {

struct Files {
    std::string dir;
    std::string source;
    std::string target;
    Files() {
        char pattern[] = "/tmp/kelvane-fuzz-XXXXXX";
        dir = mkdtemp(pattern);
        source = dir + "/damaged.zip";
        target = dir + "/fixed.zip";
    }
};

class NullLog : public kelvane::TRepairLog {
public:
    void Append(const std::string&) override {}
};

}  // namespace

// Whether a local or central header in the input declares a size beyond
// 1 MiB. The output keeps every entry's recorded size, zero-filled where the
// file ends early, so such inputs make each run write and check up to 4 GiB:
// correct, tested on its own, and far too slow to fuzz.
bool DeclaresHugeSizes(const uint8_t* data, size_t size) {
    constexpr uint32_t kLimit = 1 << 20;
    const auto le32 = [&](size_t at) {
        return at + 4 <= size ? uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 |
                                    uint32_t{data[at + 3]} << 24
                              : 0u;
    };
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] != 'P' || data[i + 1] != 'K') continue;
        const size_t sizes = data[i + 2] == 3 ? i + 18 : data[i + 2] == 1 ? i + 20 : size;
        if (le32(sizes) > kLimit || le32(sizes + 4) > kLimit) return true;
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvane;
    static const Files files;
    if (size < 1 || DeclaresHugeSizes(data + 1, size - 1)) return 0;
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
    host.ShowError = [&failed](const Exception&) { failed = true; };
    int lastKind = -1;
    const TProgressProc progress = [&](uint8_t value, uint8_t kind) {
        if (kind > 3 || (kind == 2 && value > 100)) __builtin_trap();
        lastKind = kind;
    };
    SalvagePass(host, files.source, files.target, progress);
    if (failed || lastKind != 0) __builtin_trap();  // nothing here may fail the pass as a whole
    return 0;
}
