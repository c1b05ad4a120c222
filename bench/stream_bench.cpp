// The damaged file's read path: reading it whole through the buffered
// stream, clean and with bad sectors spread over it (found anew each round,
// then served from memory once known), and many small zero fills.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "streams/buffered_stream64.h"
#include "streams/chunked_copy.h"
#include "streams/stream64.h"
#include "support/faulty_reader.h"

namespace {

constexpr int64_t kFileSize = 256 << 20;
constexpr uint32_t kCapacity = kelvane::kRepairBufferCapacity;  // the salvage pass's buffer

// A sparse file: its bytes come from the page cache, so the times show the
// stream's own work rather than the disk's.
const std::string& SparseFile() {
    static const std::string name = [] {
        std::string path = "/tmp/kelvane-stream-bench-XXXXXX";
        const int fd = mkstemp(path.data());
        if (fd < 0 || ftruncate(fd, kFileSize) != 0) std::abort();
        close(fd);
        std::atexit([] { unlink(SparseFile().c_str()); });
        return path;
    }();
    return name;
}

// `count` single bad sectors, evenly spread.
std::vector<kelvane::TByteRange> BadSectors(int64_t count) {
    std::vector<kelvane::TByteRange> bad;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t start = (kFileSize / count * i + kFileSize / count / 2) / 512 * 512;
        bad.push_back({start, start + 512});
    }
    return bad;
}

void ReadWhole(kelvane::TFileBufferedStream64& stream, std::vector<uint8_t>& piece) {
    stream.SetPosition(0);
    while (stream.Read(piece.data(), static_cast<int32_t>(piece.size())) > 0) {
        benchmark::DoNotOptimize(piece.data());
    }
}

void BM_ReadWhole(benchmark::State& state) {
    const kelvane::test::TFaultyReader reader(BadSectors(state.range(0)), kelvane::test::TFailure::kWholeRead);
    std::vector<uint8_t> piece(1 << 20);
    for (auto _ : state) {
        kelvane::TFileBufferedStream64 stream(SparseFile(), kCapacity, reader);
        ReadWhole(stream, piece);
        if (stream.UnreadableBytes() != state.range(0) * 512) state.SkipWithError("bad sectors missed");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_RereadWithKnownBadSectors(benchmark::State& state) {
    const kelvane::test::TFaultyReader reader(BadSectors(state.range(0)), kelvane::test::TFailure::kWholeRead);
    std::vector<uint8_t> piece(1 << 20);
    kelvane::TFileBufferedStream64 stream(SparseFile(), kCapacity, reader);
    ReadWhole(stream, piece);
    const int failed = reader.FailedReads();
    for (auto _ : state) ReadWhole(stream, piece);
    if (reader.FailedReads() != failed) state.SkipWithError("known bad sectors read again");
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// The gap before each entry's data: a few bytes, thousands of times a pass.
void BM_SmallZeroFills(benchmark::State& state) {
    kelvane::TFileStream64 sink("/dev/null", kelvane::fmOpenWrite | kelvane::fmShareDenyNone);
    for (auto _ : state) benchmark::DoNotOptimize(kelvane::WriteZeros(sink, state.range(0)));
}

}  // namespace

BENCHMARK(BM_ReadWhole)->Arg(0)->Arg(16)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RereadWithKnownBadSectors)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallZeroFills)->Arg(0)->Arg(100);
BENCHMARK_MAIN();
