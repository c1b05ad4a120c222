// Recomputing an entry's CRC-32 by decompressing it, and correcting the
// stored value when they differ.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/repair_host.h"
#include "zipformat/zip_records.h"

namespace kelvane {

class TStream;
class TStreamView;

// Raises EFOpenError naming the folder when no temporary file can be made
// in it: a pass that verifies CRCs checks its temporary folder once, before
// it writes anything.
void RequireUsableTempDir(const std::string& directory);

// How decoding an entry's data ended.
enum class TDecoding {
    kComplete,     // ran to its end and gave at least the declared size
    kCorrupt,      // the decompressor refused the data, or it ended short
    kNotAttempted, // encrypted, a method not decoded here, or beyond a decoder's memory limit
    kStopped,      // the user stopped the repair meanwhile
};

struct TDecodedCrc {
    TDecoding decoding = TDecoding::kNotAttempted;
    uint32_t crc = 0;  // of the decoded bytes, when complete
};

// What a decoding heeds while it runs. On the pass's own thread it also
// keeps the window's events flowing; a worker thread never calls the window.
struct TDecodeWatch {
    const std::atomic<bool>* running = nullptr;    // the pass's Stop flag
    const std::atomic<bool>* cancelled = nullptr;  // a worker's job given up; may be null
    bool paceEvents = false;
};

// Decompresses an entry of header `h` from `data` (positioned at its first
// compressed byte) and gives the CRC-32 of the decoded bytes, as
// VerifyEntryCrc does. Raises bad_alloc only: any other failure, of the
// data or of the stream that supplies it, is a result.
TDecodedCrc DecodeEntryCrc(const THeaderImage& h, TStream& data, const TDecodeWatch& watch);

// Decompresses the entry's data through `view` (positioned at 0) and gives
// the CRC-32 of the decoded bytes. Only a complete decoding says anything of
// the stored value: a stream cut short proves nothing. Nothing is logged.
// The decoded bytes are only counted, so a damaged entry that decodes to
// gigabytes costs time but no space; the window keeps handling its events
// meanwhile. The view's position is kept.
TDecodedCrc VerifyEntryCrc(const TEntryRecord& entry, TStreamView& view, const TRepairHost& host);

// With data to check: verifies it. A computed CRC-32 that differs replaces
// the stored one, logged as "Fix the incorrect CRC: OLD->NEW", only when the
// stored copies did not agree (`storedCopiesAgree` false): a header written
// wrong. Two copies that agree say the data changed, and data with
// unreadable bytes in it is not the entry either: the stored value then
// stays, so that every tool sees the damage, and one line naming the entry
// says so. Data that could not be decoded at all (encrypted, a method not
// decoded here) gets one line saying why. The view stands at 0 afterwards.
// `decodedAhead`: the decoding of exactly this data done elsewhere (a worker
// thread); without it the data is decoded here.
TCrcOutcome CorrectEntryCrc(TEntryRecord& entry, TStreamView& view, const TRepairHost& host,
                            bool storedCopiesAgree, std::optional<TDecodedCrc> decodedAhead = std::nullopt);

// Why the check could not decode the entry's data, for an entry it found
// unverifiable: "encrypted with AES", "encrypted", "method 98 (PPMd) is
// not decoded here", or a decoder's memory limit.
std::string UnverifiedReason(const TEntryRecord& entry);

// True for the outcomes that leave an entry's data in doubt.
bool LeavesDataInDoubt(TCrcOutcome outcome);

}  // namespace kelvane
