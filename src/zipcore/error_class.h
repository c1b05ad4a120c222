// The class and code of a failure, as the self-extractor's archive reports a
// failed entry.
#pragma once

#include <cstdint>
#include <exception>

namespace kelvane {

enum class TKzErrorClass : uint8_t {
    ZipLibrary = 0,   // the EKzException family; code = its message id
    InOutError = 1,   // an operating-system call failed; code = its error number
    FilerError = 2,   // a stream could not be read or written
    CreateError = 3,  // a file could not be created
    OpenError = 4,    // a file could not be opened
    // 5 is not produced
    Other = 6,
};

struct TKzErrorInfo {
    TKzErrorClass ErrorClass;
    int32_t ErrorCode;
};

// Tested in the order of the enumeration; the first class that matches wins.
TKzErrorInfo ClassifyError(const std::exception& error);

}  // namespace kelvane
