/*
 * Builds the fixed message texts of the exception family; constructors taking an errno value turn
 * it into words through one shared helper.
 */
#include "platform/exceptions.h"

#include <cstring>

namespace kelvane {

Exception::Exception(std::string message, std::string cause)
    : message_(std::move(message)), cause_(std::move(cause)) {}

std::string OsErrorText(int osError) {
    // Zero means no reason is known; strerror would still return a text for it, which would then
    // show as a cause.
    return osError == 0 ? std::string() : std::string(std::strerror(osError));
}

EReadError::EReadError() : EFilerError("Stream read error") {}

// The reason goes into Cause alone, so the message stays the same whatever errno was.
EFCreateError::EFCreateError(const std::string& fileName, int osError)
    : EStreamError("Cannot create file " + fileName, OsErrorText(osError)) {}

EFOpenError::EFOpenError(const std::string& fileName, int osError)
    : EStreamError("Cannot open file " + fileName, OsErrorText(osError)) {}

EFWriteError::EFWriteError(const std::string& fileName, int osError)
    : EPassFatal("Cannot write file " + fileName, OsErrorText(osError)) {}

EResNotFound::EResNotFound(const std::string& type, int32_t id)
    : EPassFatal("Resource " + type + " " + std::to_string(id) + " not found") {}

ERangeError::ERangeError() : Exception("Range check error") {}

EOutOfMemory::EOutOfMemory() : Exception("Out of memory") {}

EAbstractError::EAbstractError() : Exception("Abstract Error") {}

// Here the reason is part of the message and Cause stays empty: 2 gives "Code: 2.", a line break,
// then strerror's text.
EOSError::EOSError(int osError)
    : Exception("System Error.  Code: " + std::to_string(osError) + ".\n" + OsErrorText(osError)),
      errorCode_(osError) {}

}  // namespace kelvane
