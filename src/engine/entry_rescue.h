// Rescuing the content of one damaged entry: every byte that can be shown
// to stand at its own offset is written there; the rest are holes, listed so
// that a reader can tell recovered bytes from filler. A hole holds the
// likeliest bytes the decodes give for it (the bytes before the damage are
// among them, though which ones is not known), or zeros where none do.
//
// Deflate and Deflate64, in the order the steps run:
//
//   1. Decode from the start. An entry that decodes to the end of its data,
//      at its size and with its CRC-32, is intact: nothing to rescue.
//   2. Try single-bit corrections, within a budget counted in decoded
//      bytes: before the failure when decoding failed, where a flip whose
//      decode falls back into step with the damaged one before the failure
//      is refused for the symbols that took; anywhere in the data when it
//      ran to the end at the wrong size or CRC-32, where a flip is decoded
//      in full only if its decode meets the damaged one again with the
//      length the size asks for, and, at the same length, only if the bytes
//      it changes, followed through their copies, give the stored CRC-32.
//      One that makes the entry decode to its size and CRC-32 gives it
//      back exact.
//   3. Locate the damage: the first unreadable byte, the first run of zeros
//      no writer leaves in compressed data, or else the first match that
//      stopped short (a writer takes the longest match at a distance, so
//      such a match is decoded from damaged bits) or the block before the
//      one in which decoding failed, whichever comes first, less a margin.
//      The bytes decoded before it stand.
//   4. Resynchronise: where the bytes show the end of the damage and the
//      damaged block's codes lie before it, the symbol boundary inside that
//      block on which decodes started at each of the 32 bits after the
//      damage agree; else the earliest block header after the damage. Either
//      must chain to the exact end of the data, produce no more than the
//      entry has room for, run long enough to be trusted, and decode after
//      the prefix without a match that stopped short.
//   5. Decode from there, placing the tail so that it ends where the entry
//      ends, with the bytes before the damage as history: a match that
//      reaches into the lost stretch gives unknown bytes.
//   6. Fill the hole: the first decode's bytes before the damage; past it,
//      the first decode's codes from the first match that stopped short,
//      decoded again and placed by where they end; then every lost byte
//      that the tail (or that decode) copies, guessed from the known bytes
//      around its copies, at its place and in each copy. None of these
//      bytes leaves the holes.
//
// Stored entries are their bytes as they stand, unreadable ranges as holes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/stream.h"
#include "streams/range_set.h"
#include "streams/stream64.h"

namespace kelvane {

struct TRescueOptions {
    // Where decoding failed, single-bit corrections are tried over this many
    // compressed bytes before the failure, nearest first...
    uint64_t correctionWindow = 16 * 1024;
    // ...until the attempts have decoded this many bytes in all, each
    // attempt charged a few dozen bytes more for setting it up.
    uint64_t correctionBudget = uint64_t{256} << 20;
    // A resynchronisation point is trusted once its blocks give this many
    // bytes, or reach the end of the data in this many blocks.
    uint64_t minimumRunBytes = 4096;
    uint32_t minimumRunBlocks = 2;
    // Damage that decodes as valid codes is first seen at a match that
    // stopped short; the bytes decoded this far before it are not trusted.
    // In text of a few words, copied from close by, that match can come
    // 40 KB after the damage.
    uint64_t suspectMargin = 64 * 1024;
    // Holes written as zeros rather than as their likeliest bytes.
    bool unknownAsZeros = false;
};

// What is known of the entry whose data is rescued.
struct TRescueEntry {
    uint16_t method = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc32 = 0;
    // Whether any of [start, end) of the compressed data was unreadable and
    // reads as zeros; none: all of it was read.
    std::function<bool(uint64_t start, uint64_t end)> unreadable;
    // Asked now and then while the data is rescued, some MiB of work apart.
    // Once it says no, RescueEntryData raises TRescueStopped and what it
    // wrote is not to be used. Empty: the rescue runs to its end.
    std::function<bool()> keepGoing;
};

// Raised when a rescue ends early because its entry's keepGoing said no.
struct TRescueStopped {};

enum class TRescueKind {
    kIntact,         // the data decodes to its size and CRC-32: nothing to rescue
    kCorrected,      // one flipped bit put right: the content is exact
    kPartial,        // written with holes
    kNotRescuable,   // a method or an encryption this rescue cannot read
};

struct TRescueResult {
    TRescueKind kind = TRescueKind::kNotRescuable;
    TRangeSet holes;                      // offsets in the entry's uncompressed bytes
    uint64_t size = 0;                    // bytes written
    std::optional<uint64_t> correctedBit; // the bit of the compressed data put right
};

// Reads the entry's compressed data from `data` (positioned anywhere; it is
// moved) and writes its best content to `out` from offset 0.
TRescueResult RescueEntryData(const TRescueEntry& entry, TStream& data, TStream64& out,
                              const TRescueOptions& options = {});

}  // namespace kelvane
