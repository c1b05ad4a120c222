// Throughput of the signature search over a file of random bytes from the
// page cache, against walking the same buffered bytes without looking at
// them (the floor set by reading the file).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/signature_search.h"
#include "streams/buffered_stream64.h"
#include "zipformat/zip_records.h"

namespace {

// A whole number of 1 MiB blocks (256), so the fill loop below ends exactly on this size and both
// benchmarks can use it as the end of the file.
constexpr int64_t kFileSize = 256 << 20;

// Built on the first call and then shared, so both benchmarks read the same file and its creation
// stays outside their timed loops.
const std::string& RandomFile() {
    static const std::string name = [] {
        std::string path = "/tmp/kelvane-scan-bench-XXXXXX";
        // mkstemp writes the real name over the X's in place, so path holds the usable name only
        // after this call.
        const int fd = mkstemp(path.data());
        // The fixed seed gives the same bytes, and so the same chance hits, on every run.
        std::mt19937_64 random(1);
        // 131072 words of 8 bytes are 1 MiB, the length each write below passes.
        std::vector<uint64_t> block(1 << 17);
        for (int64_t done = 0; done < kFileSize; done += 1 << 20) {
            for (auto& word : block) word = random();
            // A short write stops the program, as does a failed mkstemp, whose descriptor of -1
            // makes the first write fail.
            if (write(fd, block.data(), 1 << 20) != 1 << 20) std::abort();
        }
        close(fd);
        std::atexit([] { unlink(RandomFile().c_str()); });
        return path;
    }();
    return name;
}

void BM_SignatureSearch(benchmark::State& state) {
    const std::array<uint32_t, 4> signatures = {kelvane::kLocalHeaderSignature, kelvane::kDataDescriptorSignature,
                                                kelvane::kCentralHeaderSignature,
                                                kelvane::kEndOfCentralDirSignature};
    kelvane::TFileBufferedStream64 stream(RandomFile(), kelvane::kRepairBufferCapacity);
    for (auto _ : state) {
        stream.SetPosition(0);
        int64_t hits = 0;
        // A signature takes four bytes, so the search stops once fewer than four remain.
        while (stream.Position() + 4 <= kFileSize) {
            // Each call looks at most 4 MiB ahead. On a miss nothing else here moves the stream,
            // so the loop relies on the search having advanced it.
            if (kelvane::SeekNextSignature(stream, signatures, stream.Position() + (4 << 20))) {
                ++hits;
                // Without this step the next search would start on the same signature and count it
                // again.
                stream.Seek64(1, kelvane::soFromCurrent);
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_BufferedWalk(benchmark::State& state) {
    kelvane::TFileBufferedStream64 stream(RandomFile(), kelvane::kRepairBufferCapacity);
    for (auto _ : state) {
        stream.SetPosition(0);
        while (stream.Position() < kFileSize) {
            const auto bytes = stream.Peek(4);
            benchmark::DoNotOptimize(bytes.data());
            // Advances by however much Peek returned, which may differ from the 4 asked for; the
            // walk needs at least one byte each time to reach the end.
            stream.Seek64(static_cast<int64_t>(bytes.size()), kelvane::soFromCurrent);
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

}  // namespace

BENCHMARK(BM_SignatureSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferedWalk)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
