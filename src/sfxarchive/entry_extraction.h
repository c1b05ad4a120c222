// The two extraction procedures the unzip component installs in its
// archive: one entry into a file below the base folder, and one entry's
// decoded bytes into any stream.
#pragma once

#include <string>

#include "platform/stream.h"
#include "sfxarchive/zip_archive.h"

namespace kelvane {

// Writes the entry `name` below the archive's base folder: skips a name that
// could reach outside it (base_folder.h), creates missing folders with
// eoCreateDirs, asks the confirm-overwrite hook about an existing file,
// creates the file, decodes into it and gives it the entry's time and
// permission bits. On a failure the file is closed, then deleted for an
// abort (which also makes the archive Unusable) or when DeleteFailedOutput
// is on, and the failure goes on.
TKzItemOutcome ExtractEntryToFile(TKzZipArchive& archive, TKzZipItem& item, const std::string& name);

// Decodes the entry from its local header on into `output` and checks the
// CRC-32. Raises EKzZipVersion (version needed above 2.0), EKzZipInvalid
// (no local header at the offset), EKzZipInvalidMethod (before any password
// is asked for), EKzZipInvalidPassword, EKzZipBadCRC and the decompressor's
// failures.
void ExtractEntryToStream(TKzZipArchive& archive, TKzZipItem& item, TStream& output);

}  // namespace kelvane
