// Where the local header signatures stand in the damaged file, noted while
// the central-directory scan reads it, so that salvaging need not read the
// file a second time to find them.
//
// Invariant: offsets_ holds, in ascending order, every offset below
// covered_ at which "PK\3\4" starts; nothing is known at or past covered_.
// Memory is bounded: once the list is full, coverage stops growing, and the
// search reads the file itself from there on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvane {

class TFileBufferedStream64;

class TLocalHeaderIndex {
public:
    // 1M offsets take 8 MiB.
    explicit TLocalHeaderIndex(size_t capacity = size_t{1} << 20) : capacity_(capacity) {}

    // The scan found a local header signature at `offset`, at or past every
    // offset noted so far, and has searched everything before it.
    void Found(int64_t offset);
    // The scan has searched every offset below `end` for the signature.
    void Covered(int64_t end);
    // Searches [from, to) of `source` for the signature and notes each hit:
    // for bytes the scan stepped over without searching. Keeps the source
    // position.
    void SearchSkipped(TFileBufferedStream64& source, int64_t from, int64_t to);

    // SeekNextSignature for the local header signature alone, with the same
    // result and the same resting position, from the list where it knows
    // the answer.
    bool SeekNext(TFileBufferedStream64& source, int64_t limit) const;
    // Takes no more offsets: a scan need not stop at local headers for it.
    bool Full() const { return full_; }

private:
    size_t capacity_;
    bool full_ = false;
    int64_t covered_ = 0;
    std::vector<int64_t> offsets_;
};

}  // namespace kelvane
