// The exception family of the ZIP routines. Each class carries the id of its
// message in the library's message table (KzStrings) as ErrorCode; creating
// one looks the text up there. This header holds the classes the
// decompressor can raise, which is all the repair program links;
// archive_exceptions.h adds the rest of the family for the self-extractor.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/exceptions.h"

namespace kelvane {

class EKzException : public Exception {
public:
    // The message is the table's text for `errorCode` with its placeholders
    // filled from `args`; an id the table lacks gives an empty message.
    explicit EKzException(int32_t errorCode, std::initializer_list<std::string> args = {});
    int32_t ErrorCode() const noexcept { return errorCode_; }

private:
    int32_t errorCode_;
};

class EKzZipException : public EKzException {
public:
    using EKzException::EKzException;
};

// Message ids of the classes below and in archive_exceptions.h.
enum TKzMessageId : int32_t {
    kzZipVersion = 1,
    kzZipInvalidMethod = 2,
    kzZipNoExtraction = 3,
    kzZipInvalidPassword = 4,
    kzZipNoInsertion = 5,
    kzZipInvalidFactor = 6,
    kzUserAbort = 9,
    kzZipBadSpanStream = 13,
    kzZipSpanOverwrite = 15,
    kzNoSuchDirectory = 19,
    kzZipInflateBlock = 20,
    kzBadStream = 21,
    kzZipBadCRC = 23,
    kzFileNotFound = 25,
    kzZipInvalidLFH = 26,
    kzNoArchive = 27,
    kzZipInvalid = 28,
    kzReadError = 29,
    kzBBSReadTooManyBytes = 40,
    kzBBSSeekOutsideBuffer = 41,
    kzBBSInvalidOrigin = 42,
    kzBBSWriteTooManyBytes = 43,
    kzVMSInvalidOrigin = 201,
    kzVMSErrorOpenSwap = 202,
    kzVMSSeekFail = 203,
    kzVMSReadFail = 204,
    kzVMSWriteFail = 205,
    kzMethodData = 400,
    kzMethodMemory = 401,
    kzMethodNotSupported = 402,
};

// A class of the family whose message has no placeholder.
template <class Parent, int32_t Id>
class EKzFixedMessage : public Parent {
public:
    EKzFixedMessage() : Parent(Id) {}
};

class EKzFileNotFound : public EKzFixedMessage<EKzException, kzFileNotFound> {};
class EKzUserAbort : public EKzFixedMessage<EKzException, kzUserAbort> {};
class EKzZipBadSpanStream : public EKzFixedMessage<EKzZipException, kzZipBadSpanStream> {};
class EKzZipInflateBlock : public EKzFixedMessage<EKzZipException, kzZipInflateBlock> {};
class EKzZipInvalidFactor : public EKzFixedMessage<EKzZipException, kzZipInvalidFactor> {};
class EKzZipInvalidPassword : public EKzFixedMessage<EKzZipException, kzZipInvalidPassword> {};
class EKzReadError : public EKzFixedMessage<EKzZipException, kzReadError> {};

class EKzZipInvalidMethod : public EKzZipException {
public:
    // "Cannot extract file - unsupported compression method": what the
    // decompressor says when asked to run a method it has no decoder for.
    EKzZipInvalidMethod() : EKzZipException(kzZipInvalidMethod) {}
    // "Method 98 (PPMd) is not supported.": the refusal of a caller that
    // checks the method first, before asking for a password or creating a file.
    explicit EKzZipInvalidMethod(uint16_t method);
};

// The data of a method decoded by a system library is not what its format
// says. `method` names the method ("bzip2"), `cause` what was found wrong.
class EKzZipMethodData : public EKzZipException {
public:
    EKzZipMethodData(const std::string& method, const std::string& cause);
};

// The data asks for more memory than a decoder may take: nothing is known
// of it, and the entry is not taken for damaged.
class EKzZipMethodMemory : public EKzZipException {
public:
    EKzZipMethodMemory(const std::string& method, uint64_t neededMiB, uint64_t limitMiB);
};

}  // namespace kelvane
