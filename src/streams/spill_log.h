// An append-only run of bytes that stays in memory up to a limit and beyond
// that goes to an unnamed temporary file, so that records kept for every
// entry of an archive cost bounded memory whatever their number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvane {

// Bytes of per-entry records a repair keeps in memory, per log, before the
// rest goes to a file.
inline constexpr size_t kSpillMemoryLimit = 2 << 20;

class TSpillLog {
public:
    // `folder`: where the unnamed file goes once more than `memoryLimit`
    // bytes are kept ("" for the working folder).
    TSpillLog(std::string folder, size_t memoryLimit);
    ~TSpillLog();
    TSpillLog(const TSpillLog&) = delete;
    TSpillLog& operator=(const TSpillLog&) = delete;

    // Appends the bytes; gives where they start. Raises EFWriteError naming
    // the folder when no file can be made there or it takes less than it is
    // given.
    uint64_t Append(std::span<const uint8_t> bytes);
    uint64_t Size() const { return spilled_ + pending_.size(); }
    // Fills `into` from `position`, which with the length must lie within
    // Size(). Raises EReadError when the file gives less.
    void Read(uint64_t position, std::span<uint8_t> into) const;

private:
    void Spill();
    void ReadSpilled(uint64_t position, std::span<uint8_t> into) const;

    std::string folder_;
    size_t memoryLimit_;
    int file_ = -1;
    uint64_t spilled_ = 0;          // bytes in the file, all before pending_
    std::vector<uint8_t> pending_;  // the bytes behind them
    // Lookups go through the records mostly in order, a few at a time: one
    // aligned block of the file is kept.
    mutable std::vector<uint8_t> block_;
    mutable uint64_t blockStart_ = 0;
};

}  // namespace kelvane
