// What the central-directory scan collects from a damaged file: every
// central directory header it could read, in file order, with the lookups
// the repair makes once per entry and once per gap.
//
// A record is kept as its place in the damaged file and its local-header
// offset, 16 bytes in a spill log (in memory up to a limit, beyond it in an
// unnamed temporary file); the rest is read again from the damaged file
// when a lookup needs it. The damaged file already holds every record, so
// keeping their names, extra fields and comments again would cost more
// temporary disk than the file itself for a directory of small entries.
// Lookups by place search the slots, guided by every 64th place kept in
// memory: memory stays bounded for a directory in file order, which is
// what writers produce. A directory in any other order costs a table of 12
// bytes a record, and the first lookup by name (an entry not where its
// record says) one of 8 bytes a record.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "streams/spill_log.h"
#include "zipformat/zip_records.h"

namespace kelvane {

class TCentralList {
public:
    // The record whose signature stands at a place of the damaged file, as
    // the scan read it there. Raises EReadError when it cannot be read again.
    using TReadBack = std::function<TCentralRecord(int64_t position)>;

    // `spillFolder`: where the slots go once they hold more than
    // `memoryLimit` bytes.
    explicit TCentralList(TReadBack readBack, std::string spillFolder = {}, size_t memoryLimit = kSpillMemoryLimit);

    // `position`: where the record's signature stands in the damaged file,
    // past that of every record added before; `localHeaderOffset`: what the
    // record says, its ZIP64 field applied. Raises EFWriteError when the
    // spill file takes less than it is given.
    void Add(int64_t position, uint64_t localHeaderOffset);
    // Raises EReadError when the damaged file no longer gives the record.
    TCentralRecord operator[](size_t i) const;
    size_t Count() const { return count_; }

    // Index of the first record whose name has exactly these bytes, or -1.
    // A byte-exact match is the case-sensitive comparison of equal-length
    // names that the lookup calls for.
    int FindByName(std::span<const uint8_t> name) const;
    // The record of this name whose recorded local-header offset, moved by
    // `shift`, is `offset`; else the first of the name; else -1. A stub or
    // bytes put in front of an archive move all its offsets by one amount.
    int FindByNameAt(std::span<const uint8_t> name, int64_t offset, int64_t shift) const;

    // Ranks order the records by ascending recorded local-header offset,
    // ties by index. A range of them, [first, last), is two numbers however
    // many records a hostile directory puts in it.
    struct TRankRange {
        size_t first, last;
        bool Empty() const { return first == last; }
    };
    // The records whose recorded local-header offset lies in [from, to).
    TRankRange FindByOffset(int64_t from, int64_t to) const;
    size_t IndexOfRank(size_t rank) const;
    uint64_t OffsetOfRank(size_t rank) const;
    // Where the first record found at or after `position` stands in the
    // damaged file, or -1: the end of whatever lies in front of the directory.
    int64_t FirstRecordAtOrAfter(int64_t position) const;

private:
    // (local-header offset, index) in three 32-bit words: 12 bytes where a
    // pair takes 16.
    struct TOffsetKey {
        uint32_t low, high, index;
        uint64_t Offset() const { return uint64_t{high} << 32 | low; }
        friend bool operator<(const TOffsetKey& a, const TOffsetKey& b) {
            return a.Offset() != b.Offset() ? a.Offset() < b.Offset() : a.index < b.index;
        }
    };
    // (hash of the name, index): names of equal hash are told apart by
    // reading them back.
    struct TNameKey {
        uint32_t hash, index;
        friend bool operator<(const TNameKey& a, const TNameKey& b) {
            return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
        }
    };
    bool NameAtIs(size_t i, std::span<const uint8_t> name) const;
    size_t FirstRankAtOrAfter(uint64_t offset) const;
    void BuildOffsetTable() const;
    void BuildNameTable() const;

    TReadBack readBack_;
    TSpillLog slots_;
    size_t count_ = 0;
    // Every lookup is a binary search: a repair looks up every entry and
    // every gap, so a linear search would make large archives quadratic.
    // Records 0, 64, 128 ...: their offsets while these rise with the
    // index (rank is index then), and their places, which always do.
    std::vector<uint64_t> offsetSamples_;
    std::vector<int64_t> positionSamples_;
    bool offsetsRise_ = true;
    uint64_t lastOffset_ = 0;
    // Built at first use for the records then added.
    mutable std::vector<TOffsetKey> byOffset_;  // only once offsets fell
    mutable std::vector<TNameKey> byName_;
};

int FindCentralByName(std::span<const uint8_t> name, const TCentralList& list);

}  // namespace kelvane
