/*
 * Builds the exceptions whose messages carry values: each constructor turns its arguments into
 * strings and passes them, with a message identifier, to EKzZipException.
 */
#include "zipcore/archive_exceptions.h"

namespace kelvane {

EKzBBSReadTooManyBytes::EKzBBSReadTooManyBytes(int32_t count)
    : EKzZipException(kzBBSReadTooManyBytes, {std::to_string(count)}) {}

EKzBBSWriteTooManyBytes::EKzBBSWriteTooManyBytes(int32_t count)
    : EKzZipException(kzBBSWriteTooManyBytes, {std::to_string(count)}) {}

EKzVMSInvalidOrigin::EKzVMSInvalidOrigin(int32_t origin)
    : EKzZipException(kzVMSInvalidOrigin, {std::to_string(origin)}) {}

EKzVMSErrorOpenSwap::EKzVMSErrorOpenSwap(const std::string& fileName)
    : EKzZipException(kzVMSErrorOpenSwap, {fileName}) {}

EKzVMSSeekFail::EKzVMSSeekFail(const std::string& fileName) : EKzZipException(kzVMSSeekFail, {fileName}) {}

// The count comes before the file name in the list, the same order as in EKzVMSWriteFail; keep it
// matched to the message's placeholders.
EKzVMSReadFail::EKzVMSReadFail(int32_t count, const std::string& fileName)
    : EKzZipException(kzVMSReadFail, {std::to_string(count), fileName}) {}

EKzVMSWriteFail::EKzVMSWriteFail(int32_t count, const std::string& fileName)
    : EKzZipException(kzVMSWriteFail, {std::to_string(count), fileName}) {}

}  // namespace kelvane
