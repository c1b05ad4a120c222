// The members of the ZIP exception family that only the self-extractor's
// archive code and the bit-bucket stream raise.
#pragma once

#include <cstdint>
#include <string>

#include "zipcore/exceptions.h"

namespace kelvane {

// The template arguments fix the base and the message identifier, so a throw supplies no values,
// as in `throw EKzBBSInvalidOrigin()`.
class EKzZipVersion : public EKzFixedMessage<EKzZipException, kzZipVersion> {};
class EKzZipNoExtraction : public EKzFixedMessage<EKzZipException, kzZipNoExtraction> {};
class EKzZipNoInsertion : public EKzFixedMessage<EKzZipException, kzZipNoInsertion> {};
class EKzZipSpanOverwrite : public EKzFixedMessage<EKzZipException, kzZipSpanOverwrite> {};
// Takes EKzException as its base argument, as EKzBadStream and EKzNoArchive do; the other fixed
// messages here take EKzZipException.
class EKzNoSuchDirectory : public EKzFixedMessage<EKzException, kzNoSuchDirectory> {};
class EKzBadStream : public EKzFixedMessage<EKzException, kzBadStream> {};
class EKzZipBadCRC : public EKzFixedMessage<EKzZipException, kzZipBadCRC> {};
class EKzZipInvalidLFH : public EKzFixedMessage<EKzZipException, kzZipInvalidLFH> {};
class EKzNoArchive : public EKzFixedMessage<EKzException, kzNoArchive> {};
class EKzZipInvalid : public EKzFixedMessage<EKzZipException, kzZipInvalid> {};
// TKzBitBucketStream::Seek raises this before changing its position, so the stream stays usable
// where it was.
class EKzBBSSeekOutsideBuffer : public EKzFixedMessage<EKzZipException, kzBBSSeekOutsideBuffer> {};
class EKzBBSInvalidOrigin : public EKzFixedMessage<EKzZipException, kzBBSInvalidOrigin> {};

// Messages with placeholders: a byte count, an origin, a swap file name.
class EKzBBSReadTooManyBytes : public EKzZipException {
public:
    // `count` is the request as the caller passed it, so it can be negative: a Read of -1 reports
    // -1.
    explicit EKzBBSReadTooManyBytes(int32_t count);
};
class EKzBBSWriteTooManyBytes : public EKzZipException {
public:
    // `count` is the whole size requested, not the excess over the ring.
    explicit EKzBBSWriteTooManyBytes(int32_t count);
};
class EKzVMSInvalidOrigin : public EKzZipException {
public:
    // Carries the rejected origin in its text, unlike EKzBBSInvalidOrigin, whose message is fixed.
    explicit EKzVMSInvalidOrigin(int32_t origin);
};
class EKzVMSErrorOpenSwap : public EKzZipException {
public:
    explicit EKzVMSErrorOpenSwap(const std::string& fileName);
};
class EKzVMSSeekFail : public EKzZipException {
public:
    explicit EKzVMSSeekFail(const std::string& fileName);
};
class EKzVMSReadFail : public EKzZipException {
public:
    EKzVMSReadFail(int32_t count, const std::string& fileName);
};
class EKzVMSWriteFail : public EKzZipException {
public:
    EKzVMSWriteFail(int32_t count, const std::string& fileName);
};

}  // namespace kelvane
