// A file stream on a fresh, private temporary file that disappears with the
// stream: the CRC check decompresses an entry into one.
#pragma once

#include <string>

#include "platform/stream.h"

namespace kelvane {

class TTempFileStream : public TFileStream {
public:
    // Creates Tov<XXXX>.tmp in `directory`; raises EFOpenError naming the
    // folder when it is not usable.
    explicit TTempFileStream(const std::string& directory);
    // Closes the file, then deletes it.
    ~TTempFileStream() override;
};

}  // namespace kelvane
