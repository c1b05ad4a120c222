// An entry's file on its way into the target folder. It is written as a
// file without a name (or, where the file system cannot make one, under a
// fresh temporary name) in the folder of its final place, and put in that
// place only when the entry is complete and its CRC-32 matched, so a failed,
// refused, cancelled or interrupted entry never touches a file already there
// and never leaves a partial one.
//
// Nothing is ever opened for writing but the new file made here: the rename
// replaces whatever has the target's name (a file, a hard link to a file
// elsewhere, a FIFO, a symbolic link) instead of writing through it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/stream.h"

namespace kelvane {

class TEntryOutputFile : public TStream {
public:
    // Creates an empty file without a name, or of an unused temporary name,
    // in the folder of `target`, exclusively and with mode 0600. `declaredSize` is what the
    // entry says it decodes to: a write beyond it fails, so a decoder fed
    // hostile data cannot fill the disk. Raises EFCreateError naming
    // `target` with the system's reason.
    TEntryOutputFile(std::string target, uint64_t declaredSize);
    // Removes the temporary file unless it was committed.
    ~TEntryOutputFile() override;
    TEntryOutputFile(const TEntryOutputFile&) = delete;
    TEntryOutputFile& operator=(const TEntryOutputFile&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    // Writes all of `buffer` or raises: EFWriteError naming the target and
    // the system's reason (a full disk, a quota, a file size limit, an I/O
    // error), or EStreamError when the data runs past the declared size.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, uint16_t origin) override;

    // Reads the first `limit` bytes back (fewer when the file is shorter).
    std::string Head(size_t limit);

    // Gives the file `mtime` (when known) and `mode`, closes it (a failed
    // close is a failed write) and puts it in the target's place: under the
    // target's name when nothing has it, else renamed over what has it. Raises
    // EFWriteError, or EFCreateError when the target's place cannot be
    // taken (a folder of that name, no permission).
    void Commit(std::optional<time_t> mtime, mode_t mode);

    // Puts a symbolic link holding `linkText` in the target's place instead
    // of the file, the same way: made under a temporary name, renamed over.
    // False, with nothing changed, when the system cannot make the link here.
    bool CommitAsLink(const std::string& linkText);

    const std::string& Target() const { return target_; }

private:
    void NameUnnamedFile();
    void RenameOverTarget(const std::string& from);

    std::string target_;
    std::string temporary_;  // empty while the file has no name
    uint64_t declaredSize_;
    uint64_t written_ = 0;
    int fd_ = -1;
    bool committed_ = false;
};

// The permission bits an extracted file or folder gets from `mode`: no
// set-id or sticky bits, and nothing the process's umask takes away.
mode_t PermissionsUnderUmask(mode_t mode);

}  // namespace kelvane
