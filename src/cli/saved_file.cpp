#include "cli/saved_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/exceptions.h"
#include "platform/temp_file.h"

namespace kelvane::cli {

TSavedFile::TSavedFile(std::string name, std::string lineEnd) : name_(std::move(name)), lineEnd_(std::move(lineEnd)) {
    // A temporary name in the same folder, so that the rename stays on one
    // file system and cannot fail half-way.
    tempName_ = CreateTempFileName(std::filesystem::path(name_).parent_path().string(), "log");
    if (tempName_.empty()) throw EFCreateError(name_, errno);
    file_ = std::fopen(tempName_.c_str(), "wb");
    if (file_ == nullptr || chmod(tempName_.c_str(), NewFilePermissions()) != 0) {
        const int error = errno;
        if (file_ != nullptr) std::fclose(file_);
        unlink(tempName_.c_str());
        throw EFCreateError(name_, error);
    }
}

TSavedFile::~TSavedFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!tempName_.empty()) unlink(tempName_.c_str());
}

void TSavedFile::Append(const std::string& line) {
    std::fputs(line.c_str(), file_);
    std::fputs(lineEnd_.c_str(), file_);
}

void TSavedFile::Save() {
    // A failed write leaves the stream's error flag set, and errno as the
    // flush or the close that met it left it.
    const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(file_) == 0;
    const int error = flushed ? errno : flushError;
    file_ = nullptr;
    if (!flushed || !closed) throw EFWriteError(name_, error);
    if (rename(tempName_.c_str(), name_.c_str()) != 0) throw EFCreateError(name_, errno);
    tempName_.clear();
}

}  // namespace kelvane::cli
