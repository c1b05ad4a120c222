// The two extraction procedures the unzip component installs in its
// archive: one entry into a file below the base folder, and one entry's
// decoded bytes into any stream.
#pragma once

#include <string>

#include "platform/stream.h"
#include "sfxarchive/zip_archive.h"

namespace kelvane {

// An entry whose bytes lie where another entry's, or the directory, lie.
class EEntryOverlap : public Exception {
public:
    explicit EEntryOverlap(const std::string& other)
        : Exception("Cannot extract file - its data overlaps that of " + other) {}
};

// Writes the entry `name` below the archive's base folder: skips a name that
// could reach outside it (base_folder.h), makes a folder entry's folder,
// creates missing folders with eoCreateDirs, asks the confirm-overwrite hook
// about an existing file, decodes into a new file under a temporary name
// (entry_output.h) and, once the CRC-32 matched, gives it the entry's time
// and permission bits and renames it into place. A link entry becomes a link
// where that is safe (LinkStaysInside), else a file of mode 0644. On a
// failure nothing of the entry stays and an older file is untouched; an
// abort also makes the archive Unusable; the failure goes on.
TKzItemOutcome ExtractEntryToFile(TKzZipArchive& archive, TKzZipItem& item, const std::string& name);

// Decodes the entry from its local header on into `output` and checks the
// CRC-32. Raises EKzZipVersion (version needed above 4.5), EKzZipInvalid
// (no local header at the offset), EEntryOverlap (its bytes belong to an
// entry processed before, or to the directory), EKzZipInvalidMethod (before
// any password is asked for), EKzZipInvalidPassword, EKzZipBadCRC and the
// decompressor's and the output's failures.
void ExtractEntryToStream(TKzZipArchive& archive, TKzZipItem& item, TStream& output);

}  // namespace kelvane
