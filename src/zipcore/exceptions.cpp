/*
 * The constructors turn typed values into string arguments and pass them up to EKzException, which
 * alone looks up and fills the message text.
 */
#include "zipcore/exceptions.h"

#include "zipcore/string_resource.h"
#include "zipcore/zip_methods.h"

namespace kelvane {

// The base Exception is constructed before errorCode_ is set, so the lookup must use the
// parameter, not the member.
EKzException::EKzException(int32_t errorCode, std::initializer_list<std::string> args)
    : Exception(FormatMessage(KzStrings().LookupMessage(errorCode), args)), errorCode_(errorCode) {}

EKzZipInvalidMethod::EKzZipInvalidMethod(uint16_t method)
    : EKzZipException(kzMethodNotSupported, {std::to_string(method), std::string(MethodName(method))}) {}

EKzZipMethodData::EKzZipMethodData(const std::string& method, const std::string& cause)
    : EKzZipException(kzMethodData, {method, cause}) {}

EKzZipMethodMemory::EKzZipMethodMemory(const std::string& method, uint64_t neededMiB, uint64_t limitMiB)
    : EKzZipException(kzMethodMemory, {method, std::to_string(neededMiB), std::to_string(limitMiB)}) {}

}  // namespace kelvane
