// The exception family of the platform layer: the stream and file errors the
// engine raises and catches, each with the exact message the user sees.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kelvane {

// Root of every exception this system raises on purpose. The message is what
// an error box or a log line shows; `Cause` optionally names the operating
// system's reason (strerror text) for front ends that can show more.
class Exception : public std::exception {
public:
    explicit Exception(std::string message, std::string cause = {});
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }
    const std::string& Cause() const noexcept { return cause_; }

private:
    std::string message_;
    std::string cause_;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// Reading or writing a stream's data failed (class 2 in the error classification).
class EFilerError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EReadError : public EFilerError {
public:
    EReadError();
};

class EFCreateError : public EStreamError {
public:
    EFCreateError(const std::string& fileName, int osError);
};

class EFOpenError : public EStreamError {
public:
    EFOpenError(const std::string& fileName, int osError);
};

// Ends a whole repair, not just the entry at hand: going on could only give
// an output that is not what the repair would claim it to be.
class EPassFatal : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// The output of a repair could not be written in full (a full disk, an I/O
// error). Raised by the engine over the stream's sticky write error.
class EFWriteError : public EPassFatal {
public:
    EFWriteError(const std::string& fileName, int osError);
};

// This program carries no resource of that type and id.
class EResNotFound : public EPassFatal {
public:
    EResNotFound(const std::string& type, int32_t id);
};

class ERangeError : public Exception {
public:
    ERangeError();
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory();
};

class EAbstractError : public Exception {
public:
    EAbstractError();
};

// A failed operating-system call outside reads and writes (truncation).
class EOSError : public Exception {
public:
    explicit EOSError(int osError);
    int ErrorCode() const noexcept { return errorCode_; }

private:
    int errorCode_;
};

// Text of an errno value, empty for 0.
std::string OsErrorText(int osError);

}  // namespace kelvane
