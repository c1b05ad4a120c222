// Writing the self-extractor in front of a self-extracting output. Its bytes
// come straight from this program's own image, so the step should cost what
// copying the same bytes from a file costs, and no more: both rounds create
// the output file, write the stub's bytes and close it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "engine/exe_stub.h"
#include "engine/repair_host.h"
#include "platform/file_handle.h"
#include "platform/resources.h"
#include "streams/buffered_stream64.h"
#include "streams/chunked_copy.h"
#include "streams/stream64.h"

namespace {

using namespace kelvane;

// A folder of its own for the outputs, removed at exit.
const std::string& Folder() {
    static const std::string name = [] {
        std::string path = "/tmp/kelvane-stub-bench-XXXXXX";
        if (mkdtemp(path.data()) == nullptr) std::abort();
        std::atexit([] { std::system(("rm -rf '" + Folder() + "'").c_str()); });
        return path;
    }();
    return name;
}

// A damaged archive to hand WriteExeStub as its source; only its name counts.
std::string SourceArchive() {
    const std::string name = Folder() + "/damaged.zip";
    TFileStream64 file(name, kCreateMode);
    file.Write("PK\3\4", 4);
    return name;
}

void BM_WriteExeStub(benchmark::State& state) {
    const int64_t stubSize = static_cast<int64_t>(FindResource("SFX", 102).size());
    if (stubSize == 0) {
        state.SkipWithError("this program carries no SFX 102");
        return;
    }
    TFileBufferedStream64 source(SourceArchive(), 1 << 16);
    TRepairLogLines log;
    TRepairHost host;
    host.RepairLog = &log;
    for (auto _ : state) {
        TFileStream64 target(Folder() + "/out.exe", kCreateMode);
        WriteExeStub(source, target, 0, host, {});
        log.Clear();
    }
    state.SetBytesProcessed(state.iterations() * stubSize);
}
BENCHMARK(BM_WriteExeStub)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same bytes from the stripped program file, through the repair's own
// chunked copy.
void BM_CopyStubFile(benchmark::State& state) {
    TFileBufferedStream64 source(STUB_FILE, 1 << 20);
    const int64_t stubSize = source.Size();
    for (auto _ : state) {
        TFileStream64 target(Folder() + "/out.exe", kCreateMode);
        source.SetPosition(0);
        if (!CopyStreamPrefix(source, target, stubSize)) state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(state.iterations() * stubSize);
}
BENCHMARK(BM_CopyStubFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
