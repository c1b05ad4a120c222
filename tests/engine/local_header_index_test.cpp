// The local headers noted by the central-directory scan against a plain
// probe of every offset: whatever the scan steps over (central records,
// their names and comments, records cut off) and however full the list
// gets, the search from the list finds what reading the file would find.
#include <gtest/gtest.h>

#include <random>

#include "engine/central_scan.h"
#include "engine/local_header_index.h"
#include "engine/signature_search.h"
#include "streams/buffered_stream64.h"
#include "support/case_table.h"
#include "support/temp_dir.h"
#include "zipformat/zip_records.h"

namespace kelvane {
namespace {

using test::Bytes;

std::vector<int64_t> ProbeEveryOffset(const Bytes& bytes) {
    std::vector<int64_t> hits;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (LoadLe32(&bytes[i]) == kLocalHeaderSignature) hits.push_back(static_cast<int64_t>(i));
    }
    return hits;
}

// Every hit and every resting position after a miss, searching in slices.
std::vector<int64_t> Walk(TFileBufferedStream64& stream, int64_t slice,
                          const std::function<bool(TFileBufferedStream64&, int64_t)>& seek) {
    std::vector<int64_t> stops;
    stream.SetPosition(0);
    while (true) {
        const bool found = seek(stream, stream.Position() + slice);
        stops.push_back(found ? stream.Position() : -1 - stream.Position());
        if (found) {
            stream.Seek64(1, soFromCurrent);
        } else if (stream.Position() + 4 > stream.Size()) {
            break;
        }
    }
    return stops;
}

std::vector<std::pair<ByteBuffer, uint64_t>> NamesAndOffsets(const TCentralList& list) {
    std::vector<std::pair<ByteBuffer, uint64_t>> records;
    for (size_t i = 0; i < list.Count(); ++i) {
        const TCentralRecord r = list[i];
        records.emplace_back(r.fileName, r.fixed.localHeaderOffset);
    }
    return records;
}

struct IndexCase {
    const char* name;
    size_t capacity;  // offsets the list may hold
    friend void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }
};

class LocalHeaderIndexTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(LocalHeaderIndexTest, SearchGivesWhatReadingTheFileGives) {
    const std::array<uint32_t, 1> localOnly = {kLocalHeaderSignature};
    std::mt19937 random(5);
    test::TempDir dir;
    for (int round = 0; round < 60; ++round) {
        // Signatures of both kinds, overlapping, inside records the scan reads
        // and steps over; zeros make short names and comments common.
        const uint8_t symbols[] = {'P', 'K', 3, 4, 1, 2, 0, 0, 0, 'P', 'K', 3, 4};
        Bytes bytes(200 + random() % 3000);
        for (auto& b : bytes) b = symbols[random() % (4 + round % 10)];
        test::WriteFileBytes(dir / "f", bytes);
        const std::atomic<bool> running{true};
        TFileBufferedStream64 stream(dir / "f", 256);
        TCentralList plain(CentralRecordsIn(stream)), noted(CentralRecordsIn(stream));
        ScanCentralHeaders(stream, plain, [](uint8_t, uint8_t) {}, running);
        TLocalHeaderIndex index(GetParam().capacity);
        ScanCentralHeaders(stream, noted, [](uint8_t, uint8_t) {}, running, &index);
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_EQ(NamesAndOffsets(noted), NamesAndOffsets(plain)) << "noting local headers changed the central list";
        for (const int64_t slice : {7, 100, 1 << 20}) {
            const auto fromList = Walk(stream, slice, [&](auto& s, int64_t limit) { return index.SeekNext(s, limit); });
            const auto fromFile = Walk(stream, slice, [&](auto& s, int64_t limit) {
                return SeekNextSignature(s, localOnly, limit);
            });
            ASSERT_EQ(fromList, fromFile) << "slice " << slice;
        }
        std::vector<int64_t> hits;
        for (const int64_t stop : Walk(stream, 1 << 20, [&](auto& s, int64_t l) { return index.SeekNext(s, l); })) {
            if (stop >= 0) hits.push_back(stop);
        }
        ASSERT_EQ(hits, ProbeEveryOffset(bytes));
    }
}

INSTANTIATE_TEST_SUITE_P(Capacities, LocalHeaderIndexTest,
                         ::testing::Values(IndexCase{"Empty", 0}, IndexCase{"OneOffset", 1},
                                           IndexCase{"FullAfterAFew", 5}, IndexCase{"Ample", 1 << 20}),
                         test::RowName());

}  // namespace
}  // namespace kelvane
