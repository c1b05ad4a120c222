// What an extraction left on disk, for comparing two extractions of the same
// archive (ours and Info-ZIP unzip's): every regular file below a folder with
// its bytes, modification time and permission bits.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "support/temp_dir.h"

namespace kelvane::test {

struct ExtractedFile {
    Bytes bytes;
    int64_t mtime = 0;
    unsigned mode = 0;  // permission bits
    bool operator==(const ExtractedFile&) const = default;
    friend void PrintTo(const ExtractedFile& f, std::ostream* os) {
        *os << f.bytes.size() << " bytes, mtime " << f.mtime << ", mode " << std::oct << f.mode << std::dec;
    }
};

// Regular files below `folder` by relative path; symbolic links count as
// files whose bytes are the link's text, so a link where a file belongs shows.
std::map<std::string, ExtractedFile> ExtractedTree(const std::string& folder);

// Info-ZIP unzip's extraction of `archive` into `folder`; its exit status.
int UnzipInto(const std::string& archive, const std::string& folder);

}  // namespace kelvane::test
