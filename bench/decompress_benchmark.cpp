// Decompress-and-CRC throughput of TKzUnzipHelper on deflated data, against
// zlib's inflate plus zlib's crc32 over the same output, and against
// libdeflate's whole-buffer decompressor plus its crc32; the same on 7z's
// Deflate and Deflate64 streams of the data (7z -mx=1, made once at start;
// 7z must be installed), so that Deflate64 compares with Deflate from the
// same encoder; the rescue decoder on the same data; and AccumulateCrc32
// against zlib's crc32 alone. Every round checks its result. The decoder
// goal compares medians of rounds taken in turn with libdeflate's:
//
//   build-bench/bench/decompress_benchmark --benchmark_repetitions=20
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
//   cmake -B build-bench -G Ninja -DKELVANE_BENCH=ON -DKELVANE_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
//   cmake --build build-bench -j2 && build-bench/bench/decompress_benchmark
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"
#include "support/zip_entries.h"
#include "zipcore/crc32.h"
#include "zipcore/rescue_inflate.h"
#include "zipcore/unzip_helper.h"

namespace kelvane {
namespace {

using test::Bytes;

// Text lines and binary records in alternating 64 KB stretches, 32 MB.
const Bytes& Data() {
    static const Bytes data = [] {
        std::mt19937 random(42);
        static const char* const words[] = {"zip", "entry", "central", "directory", "of", "the", "data",
                                            "repair", "header", "a", "local", "CRC", "method", "and"};
        Bytes b;
        while (b.size() < (32u << 20)) {
            const size_t stretch = b.size() + 65536;
            if ((b.size() >> 16) % 2 == 0) {
                while (b.size() < stretch) {
                    const std::string w = words[random() % 14];
                    b.insert(b.end(), w.begin(), w.end());
                    b.push_back(random() % 9 == 0 ? '\n' : ' ');
                }
            } else {
                for (uint32_t i = 0; b.size() < stretch; ++i) {
                    const uint32_t v[3] = {i, static_cast<uint32_t>(random() % 1024), static_cast<uint32_t>(random())};
                    for (uint32_t x : v) {
                        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(x >> (8 * k)));
                    }
                }
            }
        }
        return b;
    }();
    return data;
}

const Bytes& Packed() {
    static const Bytes packed = [] {
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        Bytes out(deflateBound(&z, Data().size()));
        z.next_in = const_cast<Bytef*>(Data().data());
        z.avail_in = static_cast<uInt>(Data().size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }();
    return packed;
}

// 7z's stream of Data() with -mm=`method` at -mx=1.
Bytes SevenZipPacked(const std::string& method, uint16_t methodNumber) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "data", Data());
    const std::string archive = dir / "data.zip";
    if (test::RunCommand("7z a -tzip -mm=" + method + " -mx=1 " + test::ShellQuote(archive) + " " +
                         test::ShellQuote(dir / "data")) != 0) {
        throw std::runtime_error("7z could not make the archive");
    }
    const Bytes bytes = test::ReadFileBytes(archive);
    const test::ZipEntry entry = test::ReadZipEntries(bytes).at(0);
    if (entry.method != methodNumber) throw std::runtime_error("7z chose another method");
    return entry.CompressedBytes(bytes);
}

const Bytes& SevenZipDeflate() {
    static const Bytes packed = SevenZipPacked("Deflate", 8);
    return packed;
}

const Bytes& SevenZipDeflate64() {
    static const Bytes packed = SevenZipPacked("Deflate64", 9);
    return packed;
}

uint32_t ExpectedCrc() {
    static const uint32_t crc = static_cast<uint32_t>(crc32(0, Data().data(), static_cast<uInt>(Data().size())));
    return crc;
}

// Takes the output and drops it, as zlib's loop below drops its buffer.
class NullStream : public TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override { return count; }
    int64_t Seek(int64_t, uint16_t) override { return 0; }
};

// Reads the packed bytes in place: the decoder under test should not pay
// for a copy of its input, which libdeflate's round does not make either.
class ByteViewStream : public TStream {
public:
    explicit ByteViewStream(const Bytes& bytes) : bytes_(bytes) {}
    int32_t Read(void* buffer, int32_t count) override {
        const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(count), bytes_.size() - position_));
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += static_cast<size_t>(n);
        return n;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, uint16_t origin) override {
        position_ = static_cast<size_t>(SeekedPosition(static_cast<int64_t>(position_),
                                                       static_cast<int64_t>(bytes_.size()), offset, origin));
        return static_cast<int64_t>(position_);
    }

private:
    const Bytes& bytes_;
    size_t position_ = 0;
};

void SetThroughput(benchmark::State& state, size_t bytesPerRound) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerRound));
}

void RunUnzipHelper(benchmark::State& state, uint8_t method, const Bytes& packed) {
    ExpectedCrc();
    for (auto _ : state) {
        ByteViewStream source(packed);
        TStream* sourceVariable = &source;
        NullStream sink;
        TKzUnzipHelper helper(&sourceVariable, nullptr, &sink);
        helper.MethodCode = method;
        helper.UnpackedSize = static_cast<int64_t>(Data().size());
        if (helper.Decompress() != ExpectedCrc()) throw std::runtime_error("wrong CRC");
    }
    SetThroughput(state, Data().size());
}

void BM_KzUnzipHelperInflate(benchmark::State& state) { RunUnzipHelper(state, 8, Packed()); }
void BM_KzUnzipHelperInflate7z(benchmark::State& state) { RunUnzipHelper(state, 8, SevenZipDeflate()); }
void BM_KzUnzipHelperInflate64(benchmark::State& state) { RunUnzipHelper(state, 9, SevenZipDeflate64()); }

void BM_ZlibInflateAndCrc32(benchmark::State& state) {
    ExpectedCrc();
    Packed();
    Bytes buffer(32768);
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(Packed().data());
        z.avail_in = static_cast<uInt>(Packed().size());
        uLong crc = crc32(0, nullptr, 0);
        int status = Z_OK;
        while (status == Z_OK) {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            status = inflate(&z, Z_NO_FLUSH);
            crc = crc32(crc, buffer.data(), static_cast<uInt>(buffer.size() - z.avail_out));
        }
        inflateEnd(&z);
        if (status != Z_STREAM_END || crc != ExpectedCrc()) throw std::runtime_error("zlib failed");
    }
    SetThroughput(state, Data().size());
}

// libdeflate decodes into one buffer as large as the output, so this is the
// fastest a decoder may go on this machine, not a like-for-like stream.
void BM_LibdeflateInflateAndCrc32(benchmark::State& state) {
    ExpectedCrc();
    Packed();
    Bytes buffer(Data().size());
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        size_t produced = 0;
        const auto status = libdeflate_deflate_decompress(decompressor, Packed().data(), Packed().size(),
                                                          buffer.data(), buffer.size(), &produced);
        const uint32_t crc = libdeflate_crc32(0, buffer.data(), produced);
        if (status != LIBDEFLATE_SUCCESS || crc != ExpectedCrc()) throw std::runtime_error("libdeflate failed");
    }
    libdeflate_free_decompressor(decompressor);
    SetThroughput(state, Data().size());
}

// The rescue decoder as a rescue's first decode runs it past the symbol
// boundaries it keeps: the bytes and their CRC-32, every match that stopped
// short told.
void BM_RescueInflateAndCrc32(benchmark::State& state) {
    ExpectedCrc();
    Packed();
    for (auto _ : state) {
        ByteViewStream data(Packed());
        TBitSource source(data, Packed().size());
        TRescueInflater inflater(source, TInflateVariant::kDeflate);
        inflater.SetHistory({}, {});
        uint32_t crc = 0xFFFFFFFF;
        const TRescueOutput output = [&crc](std::span<const uint8_t> bytes, std::span<const uint8_t>) {
            AccumulateCrc32(crc, bytes.data(), bytes.size());
        };
        uint64_t shortMatches = 0;
        TRescueLimits limits;
        limits.shortMatch = [&shortMatches](uint64_t) { ++shortMatches; };
        const TRescueRun run = inflater.Run(0, output, limits);
        if (run.produced != Data().size() || ~crc != ExpectedCrc()) throw std::runtime_error("wrong rescue decode");
        benchmark::DoNotOptimize(shortMatches);
    }
    SetThroughput(state, Data().size());
}

void BM_AccumulateCrc32(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t crc = 0xFFFFFFFF;
        AccumulateCrc32(crc, Data().data(), Data().size());
        if (~crc != ExpectedCrc()) throw std::runtime_error("wrong CRC");
    }
    SetThroughput(state, Data().size());
}

void BM_ZlibCrc32(benchmark::State& state) {
    for (auto _ : state) {
        const uLong crc = crc32(0, Data().data(), static_cast<uInt>(Data().size()));
        if (crc != ExpectedCrc()) throw std::runtime_error("wrong CRC");
    }
    SetThroughput(state, Data().size());
}

BENCHMARK(BM_KzUnzipHelperInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KzUnzipHelperInflate7z)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KzUnzipHelperInflate64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateAndCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateInflateAndCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescueInflateAndCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccumulateCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvane

BENCHMARK_MAIN();
