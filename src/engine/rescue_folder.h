// Rescuing damaged entries into a folder: each one's best content goes to
// the file its stored name gives below the folder, by the same rule the
// self-extractor follows, so no name ever leads outside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/entry_rescue.h"
#include "engine/repair_host.h"
#include "streams/chunked_copy.h"
#include "zipformat/zip_records.h"

namespace kelvane {

class TStreamView;

// Whether the repair saw anything wrong with an entry's data, or could not
// tell: a rescue then decides for itself whether the data is intact.
bool MayBeDamaged(const TEntryReport& report);

// The file for `storedName` below `folder`, its folders made; none when the
// name can put no file there or a link stands where the file would go.
std::optional<std::string> RescueFileFor(const std::string& folder, const std::string& storedName);

// Rescues the entry whose compressed data `view` covers into the folder and
// fills the report's rescue fields; logs what it did. `storedCrc` is the
// CRC-32 the damaged file gave the entry. A file is left only for an entry
// that is damaged. Returns the bit of the data that a correction put right.
// The rescue keeps `watch`'s window events flowing, and a Stop it sees ends
// the rescue, its file removed.
std::optional<uint64_t> RescueIntoFolder(const TRepairHost& host, const TEntryRecord& record, uint32_t storedCrc,
                                         TStreamView& view, TEntryReport& report, const TCopyWatch& watch = {});

}  // namespace kelvane
