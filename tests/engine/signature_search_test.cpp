// The signature search against the plain probe it replaces: read 4 bytes at
// every offset, compare, step one byte on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "engine/signature_search.h"
#include "streams/buffered_stream64.h"
#include "support/case_table.h"
#include "support/temp_dir.h"
#include "zipformat/zip_records.h"

namespace kelvane {
namespace {

using test::Bytes;

// Collects the expected hits by testing all offsets that have four bytes left, so input shorter
// than that gives none. The tests hold two things against this list: SeekNextSignature, driven
// through a buffered stream by SearchAll, and FindSignature, run on plain memory with one chosen
// kernel. Random bytes from a small set of symbols and fixed seeds make hits frequent and failures
// repeatable. A separate test pins down where the stream stands after a hit, at a limit and at the
// end.
std::vector<int64_t> ProbeEveryOffset(const Bytes& bytes, std::span<const uint32_t> signatures) {
    std::vector<int64_t> hits;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        const uint32_t value = LoadLe32(&bytes[i]);
        if (std::find(signatures.begin(), signatures.end(), value) != signatures.end()) hits.push_back(i);
    }
    return hits;
}

// Every hit, searching in slices of `slice` bytes and stepping past each hit.
std::vector<int64_t> SearchAll(TFileBufferedStream64& stream, std::span<const uint32_t> signatures, int64_t slice) {
    std::vector<int64_t> hits;
    stream.SetPosition(0);
    while (true) {
        // The limit bounds where a signature may start, not where it ends, so a slice of 1 tests
        // just the current offset. After a miss the loop relies on the search having moved the
        // position forward; otherwise it would never end.
        if (SeekNextSignature(stream, signatures, stream.Position() + slice)) {
            hits.push_back(stream.Position());
            // Without this step the next search would find the same hit again.
            stream.Seek64(1, soFromCurrent);
        } else if (stream.Position() + 4 > stream.Size()) {
            break;
        }
    }
    return hits;
}

TEST(SignatureSearch, FindsExactlyWhatAByteProbeFinds) {
    const std::array<uint32_t, 4> all = {kLocalHeaderSignature, kDataDescriptorSignature, kCentralHeaderSignature,
                                         kEndOfCentralDirSignature};
    const std::array<uint32_t, 1> localOnly = {kLocalHeaderSignature};
    std::mt19937 random(7);
    test::TempDir dir;
    for (int round = 0; round < 40; ++round) {
        // Few distinct byte values make "P", "PK" and whole signatures common,
        // overlapping and straddling buffer ends.
        const int alphabet = 2 + round % 5;
        Bytes bytes(500 + random() % 3000);
        const uint8_t symbols[] = {'P', 'K', 3, 4, 1, 2, 5, 6, 7, 8};
        // Gives 4, 6, 8 or 10 symbols. Four allow only the local header signature; each further
        // pair makes one more possible: central header, end record, then data descriptor.
        const size_t used = std::min<size_t>(alphabet * 2, std::size(symbols));
        for (auto& b : bytes) b = symbols[random() % used];
        test::WriteFileBytes(dir / "f", bytes);
        // Buffers of 5 and 7 bytes barely hold one signature, so many hits cross a refill, while
        // 4096 takes in the whole file, which is at most 3499 bytes.
        for (const uint32_t capacity : {5u, 7u, 64u, 4096u}) {
            TFileBufferedStream64 stream(dir / "f", capacity);
            for (const int64_t slice : {1, 3, 100, 1 << 20}) {
                SCOPED_TRACE(testing::Message() << "round " << round << " capacity " << capacity << " slice " << slice);
                EXPECT_EQ(SearchAll(stream, all, slice), ProbeEveryOffset(bytes, all));
                // The same bytes with one signature wanted: the other three kinds must now be
                // passed over.
                EXPECT_EQ(SearchAll(stream, localOnly, slice), ProbeEveryOffset(bytes, localOnly));
            }
        }
    }
}

TEST(SignatureSearch, StopsAtTheLimitOrTheLastPossibleStart) {
    test::TempDir dir;
    Bytes bytes(100, 'x');
    bytes[50] = 'P', bytes[51] = 'K', bytes[52] = 3, bytes[53] = 4;
    test::WriteFileBytes(dir / "f", bytes);
    TFileBufferedStream64 stream(dir / "f", 16);
    const std::array<uint32_t, 1> local = {kLocalHeaderSignature};
    // The limit is exclusive: the signature at 50 does not start below 50, so the search misses
    // and stops right on it.
    EXPECT_FALSE(SeekNextSignature(stream, local, 50));
    EXPECT_EQ(stream.Position(), 50);
    // One more byte of limit admits the start at 50, and a hit at the current position leaves the
    // position unchanged.
    EXPECT_TRUE(SeekNextSignature(stream, local, 51));
    EXPECT_EQ(stream.Position(), 50);
    stream.SetPosition(51);
    EXPECT_FALSE(SeekNextSignature(stream, local, 1000));
    // The last possible start in 100 bytes is 96, so the search ends one past it, well before the
    // limit of 1000.
    EXPECT_EQ(stream.Position(), 97);
}

struct KernelCase {
    const char* name;
    TScanKernel kernel;
    friend void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }
};

class SignatureKernel : public ::testing::TestWithParam<KernelCase> {};

// Each kernel on its own, as a processor without the faster ones would run
// it: all hits, from every start, across the 16- and 64-byte steps of the
// vector loops and their tails.
TEST_P(SignatureKernel, FindsExactlyWhatAByteProbeFinds) {
    const TScanKernel kernel = GetParam().kernel;
    const auto available = AvailableScanKernels();
    // Calling a kernel whose instructions the processor lacks would crash the test program, so the
    // case is skipped instead.
    if (std::find(available.begin(), available.end(), kernel) == available.end()) {
        GTEST_SKIP() << "this processor cannot run it";
    }
    const std::array<uint32_t, 3> signatures = {kLocalHeaderSignature, kCentralHeaderSignature,
                                                kEndOfCentralDirSignature};
    std::mt19937 random(11);
    const uint8_t symbols[] = {'P', 'K', 3, 4, 1, 2, 5, 6, 'x', 'P'};
    for (int round = 0; round < 300; ++round) {
        Bytes bytes(4 + random() % 400);
        // Runs from 2 to 10 symbols. With 2 or 3 no signature can form and the expected list is
        // empty; 'x' belongs to none of them, and the second 'P' makes false starts more common.
        const int alphabet = 2 + round % 9;
        for (auto& b : bytes) b = symbols[random() % alphabet];
        std::vector<int64_t> hits;
        for (size_t from = 0; from + 4 <= bytes.size();) {
            const std::span<const uint8_t> rest(bytes.data() + from, bytes.size() - from);
            // A span of n bytes has n - 3 possible starts; the loop condition keeps n at 4 or
            // more, so the subtraction cannot wrap.
            const int64_t hit = FindSignature(rest, rest.size() - 3, signatures, kernel);
            if (hit < 0) break;
            // The hit is relative to the shortened span, so from is added back. Searching on from
            // one byte later also shifts the data against the vector steps.
            hits.push_back(static_cast<int64_t>(from) + hit);
            from += static_cast<size_t>(hit) + 1;
        }
        ASSERT_EQ(hits, ProbeEveryOffset(bytes, signatures)) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SignatureKernel,
                         ::testing::Values(KernelCase{"Portable", TScanKernel::kPortable},
                                           KernelCase{"Sse2", TScanKernel::kSse2},
                                           KernelCase{"Avx2", TScanKernel::kAvx2}),
                         test::RowName());

}  // namespace
}  // namespace kelvane
