#include "zipcore/exceptions.h"

#include "zipcore/string_resource.h"

namespace kelvane {

EKzException::EKzException(int32_t errorCode, std::initializer_list<std::string> args)
    : Exception(FormatMessage(KzStrings().LookupMessage(errorCode), args)), errorCode_(errorCode) {}

}  // namespace kelvane
