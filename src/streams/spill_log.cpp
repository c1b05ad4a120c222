/*
 * Gathers appended bytes in memory and moves them to the end of an unnamed file when the next
 * append would pass the limit. Positions run on through both: those below spilled_ lie in the
 * file, the rest in pending_. Reads from the file share one cached block that even const calls
 * change, so two threads must not read the same log at once.
 */
#include "streams/spill_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/temp_file.h"

namespace kelvane {

namespace {

constexpr size_t kBlockSize = 64 << 10;

// Opens a new file in `folder` and takes its name away at once: it lives on
// through the descriptor and goes with it, also when the program dies.
int OpenUnnamedFile(const std::string& folder) {
    const std::string name = CreateTempFileName(folder, "Tovik");
    if (name.empty()) throw EFWriteError(folder, errno);
    const int fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
    // Kept before unlink, which may overwrite errno.
    const int openError = errno;
    unlink(name.c_str());
    if (fd < 0) throw EFWriteError(name, openError);
    return fd;
}

}  // namespace

TSpillLog::TSpillLog(std::string folder, size_t memoryLimit)
    : folder_(std::move(folder)), memoryLimit_(std::max<size_t>(memoryLimit, 1)) {}

TSpillLog::~TSpillLog() {
    if (file_ >= 0) close(file_);
}

uint64_t TSpillLog::Append(std::span<const uint8_t> bytes) {
    const uint64_t position = Size();
    // With a limit of 100 and 80 bytes pending, 30 more send the 80 to the file and start a new
    // pending run. A single append above the limit is still held whole until the next one.
    if (!pending_.empty() && pending_.size() + bytes.size() > memoryLimit_) Spill();
    // Growing by doubling would touch twice the limit while copying.
    if (pending_.capacity() == 0) pending_.reserve(std::max(memoryLimit_, bytes.size()));
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return position;
}

void TSpillLog::Spill() {
    if (file_ < 0) file_ = OpenUnnamedFile(folder_);
    for (size_t done = 0; done < pending_.size();) {
        const ssize_t n =
            pwrite(file_, pending_.data() + done, pending_.size() - done, static_cast<off_t>(spilled_ + done));
        if (n <= 0) throw EFWriteError(folder_, n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    // Counted only once everything is written: after a failure the bytes are still in pending_ at
    // their old positions, and another Spill writes them to the same offsets.
    spilled_ += pending_.size();
    pending_.clear();
}

void TSpillLog::Read(uint64_t position, std::span<uint8_t> into) const {
    // With 100 bytes spilled, a read of 30 at position 90 takes 10 from the file and 20 from the
    // start of pending_.
    const size_t fromFile =
        position < spilled_ ? static_cast<size_t>(std::min<uint64_t>(spilled_ - position, into.size())) : 0;
    if (fromFile > 0) ReadSpilled(position, into.first(fromFile));
    if (fromFile < into.size()) {
        const size_t at = static_cast<size_t>(position + fromFile - spilled_);
        std::memcpy(into.data() + fromFile, pending_.data() + at, into.size() - fromFile);
    }
}

void TSpillLog::ReadSpilled(uint64_t position, std::span<uint8_t> into) const {
    while (!into.empty()) {
        const bool cached = position >= blockStart_ && position < blockStart_ + block_.size();
        if (!cached && into.size() >= kBlockSize) {
            // Long reads go straight to the caller.
            const ssize_t n = pread(file_, into.data(), into.size(), static_cast<off_t>(position));
            if (n <= 0) throw EReadError();
            position += static_cast<uint64_t>(n);
            into = into.subspan(static_cast<size_t>(n));
            continue;
        }
        if (!cached) {
            // Position 70000 loads the block at 65536. The file's last block may be cached short;
            // once the file has grown, a position past the cached bytes counts as not cached and
            // the block is loaded again.
            blockStart_ = position - position % kBlockSize;
            block_.resize(static_cast<size_t>(std::min<uint64_t>(kBlockSize, spilled_ - blockStart_)));
            const ssize_t n = pread(file_, block_.data(), block_.size(), static_cast<off_t>(blockStart_));
            if (n < static_cast<ssize_t>(block_.size())) {
                // An emptied block matches no position, so a later read cannot take the failed
                // load for cached bytes.
                block_.clear();
                throw EReadError();
            }
        }
        const size_t at = static_cast<size_t>(position - blockStart_);
        const size_t length = std::min(into.size(), block_.size() - at);
        std::memcpy(into.data(), block_.data() + at, length);
        position += length;
        into = into.subspan(length);
    }
}

}  // namespace kelvane
