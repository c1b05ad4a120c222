/*
 * Obtains a temporary file name, opens that file through the base stream, and deletes it by name
 * on destruction.
 */
#include "streams/temp_file_stream.h"

#include <unistd.h>

#include <cerrno>

#include "platform/exceptions.h"
#include "platform/file_handle.h"
#include "platform/temp_file.h"

namespace kelvane {

namespace {

std::string NewTempFile(const std::string& directory) {
    std::string name = CreateTempFileName(directory, "Tovik");
    if (name.empty()) throw EFOpenError(directory, errno);
    return name;
}

}  // namespace

TTempFileStream::TTempFileStream(const std::string& directory)
    : TFileStream(NewTempFile(directory), fmOpenReadWrite | fmShareDenyWrite) {}

TTempFileStream::~TTempFileStream() {
    // The base destructor runs after this body, so closing before the unlink has to be done
    // explicitly.
    Close();
    unlink(FileName().c_str());
}

}  // namespace kelvane
