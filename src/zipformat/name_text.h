// Entry names as text for the log: stored names are bytes, either UTF-8 or,
// from old DOS tools, code page 437.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zipformat/zip_records.h"

namespace kelvane {

// The bytes themselves when they are valid UTF-8, else their CP437 reading
// converted to UTF-8.
std::string NameToDisplayText(std::span<const uint8_t> name);

// An entry's name as text, by what its central record says of it: UTF-8 as
// stored when general purpose bit 11 says so, or when the bytes are valid
// UTF-8 written on a Unix host (version made by, high byte 3); CP437
// converted to UTF-8 otherwise.
std::string StoredNameToText(std::span<const uint8_t> name, uint16_t flag, uint16_t versionMadeBy);

// Valid UTF-8 with at least one byte beyond ASCII: bytes that only a UTF-8
// reading shows as meant (a CP437 reading of them is always garbled).
bool IsUtf8BeyondAscii(std::span<const uint8_t> name);

// Readers take a name for CP437 unless told otherwise, and they look in two
// places: python's zipfile and 7z at the UTF-8 flag, unzip and zipinfo at
// the host. For an entry no surviving record describes whose name is UTF-8
// beyond ASCII: sets the flag, and gives the metadata of a Unix host with
// the ordinary modes (0644, a folder 0755), since a Unix host without modes
// makes unzip extract files no one may read. Nothing for any other name.
std::optional<TCentralMetadata> VouchForUtf8Name(THeaderImage& header, std::span<const uint8_t> name);

}  // namespace kelvane
