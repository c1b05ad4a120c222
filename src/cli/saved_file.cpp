/*
 * Gathers lines in a buffer and passes them either to a channel as they come or to a temporary
 * file that takes the final name in Save. A set channel_ means direct writing; otherwise unnamed_
 * holds the file. Append keeps a write error instead of throwing it, and Save raises it. Without
 * Save, the destructor leaves the file under the final name as it was.
 */
#include "cli/saved_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/exceptions.h"
#include "platform/file_handle.h"
#include "platform/temp_file.h"

namespace kelvane::cli {

namespace {

constexpr size_t kPendingLimit = 64 << 10;

bool IsStream(const std::string& name) {
    struct stat st {};
    // stat follows symbolic links, so a link to a device counts as a stream; a missing name does
    // not.
    return stat(name.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

std::string FolderOf(const std::string& name) {
    const std::string folder = std::filesystem::path(name).parent_path().string();
    // A bare "run.log" has an empty parent path, which stands for the current folder.
    return folder.empty() ? "." : folder;
}

}  // namespace

TSavedFile::TSavedFile(std::string name, std::string lineEnd, TConsoleChannel& standardOutput)
    : name_(std::move(name)), lineEnd_(std::move(lineEnd)) {
    if (name_ == "-") {
        channel_ = &standardOutput;
    } else if (IsStream(name_)) {
        OpenDirect();
    } else {
        OpenUnnamed();
    }
}

TSavedFile::~TSavedFile() {
    // Only a channel opened here is closed; standard output belongs to the caller.
    if (own_) close(own_->Handle());
    if (unnamed_ >= 0) close(unnamed_);
    if (!tempName_.empty()) unlink(tempName_.c_str());
}

void TSavedFile::OpenDirect() {
    const int fd = open(name_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw EFCreateError(name_, errno);
    own_.emplace(fd);
    channel_ = &*own_;
}

void TSavedFile::OpenUnnamed() {
    // rename would replace a symbolic link itself, so the file behind it is looked up first.
    finalName_ = ThroughSymbolicLink(name_);
    unnamed_ = OpenUnnamedFile(FolderOf(finalName_), NewFilePermissions());
    if (unnamed_ >= 0) return;
    // A file system without unnamed files gets a named one, removed unless
    // Save gives it its name.
    std::string pattern = TempPattern();
    unnamed_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (unnamed_ < 0 || fchmod(unnamed_, NewFilePermissions()) != 0) throw EFCreateError(name_, errno);
    tempName_ = pattern;
}

void TSavedFile::Append(const std::string& line) {
    pending_ += line;
    pending_ += lineEnd_;
    if (channel_ != nullptr || pending_.size() >= kPendingLimit) Flush();
}

void TSavedFile::Flush() {
    if (channel_ != nullptr) {
        channel_->Write(pending_);
    } else if (writeError_ == 0) {
        const auto size = static_cast<int64_t>(pending_.size());
        // A writeError_ of 0 means no error, so a short write that set no errno is kept as EIO.
        if (FileWrite(unnamed_, pending_.data(), size) < size) writeError_ = errno != 0 ? errno : EIO;
    }
    pending_.clear();
}

void TSavedFile::Save() {
    Flush();
    if (channel_ != nullptr) {
        if (channel_->Error() != 0) throw EFWriteError(name_, channel_->Error());
        return;
    }
    if (writeError_ != 0) throw EFWriteError(name_, writeError_);
    // A link cannot take a name already in use, so the file first gets a temporary one, and rename
    // then replaces the old file in one step.
    if (tempName_.empty()) tempName_ = LinkUnnamedFile(unnamed_, TempPattern());
    if (tempName_.empty()) throw EFCreateError(name_, errno);
    if (std::rename(tempName_.c_str(), finalName_.c_str()) != 0) throw EFCreateError(name_, errno);
    // Once cleared, the destructor has nothing to unlink; after a failed rename the name is still
    // set and the file is removed.
    tempName_.clear();
}

std::string TSavedFile::TempPattern() const { return FolderOf(finalName_) + "/.tovik.XXXXXX"; }

}  // namespace kelvane::cli
