/*
 * Gives standard input a name under /proc/self/fd that can be opened, copying it to an unnamed
 * file first when it is neither a regular file nor a block device. The name holds only while the
 * descriptor is open, so the object must outlive its use.
 */
#include "cli/standard_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_handle.h"
#include "platform/temp_file.h"

namespace kelvane::cli {

namespace {

std::string HandleName(int handle) { return "/proc/self/fd/" + std::to_string(handle); }

bool IsSeekable(int handle) {
    struct stat st {};
    return fstat(handle, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

void CopyAll(int from, int to, const std::string& toFolder) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = read(from, buffer.data(), buffer.size());
        // A signal came before any byte was read, so trying again loses nothing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EFOpenError("-", errno);
        if (n == 0) return;
        if (FileWrite(to, buffer.data(), n) < n) throw EFWriteError(toFolder, errno);
    }
}

}  // namespace

TStandardInput::TStandardInput(const std::string& tempFolder) {
    if (IsSeekable(STDIN_FILENO)) {
        name_ = HandleName(STDIN_FILENO);
        return;
    }
    spool_ = OpenUnnamedFile(tempFolder, NewFilePermissions());
    if (spool_ < 0) throw EFCreateError(tempFolder, errno);
    try {
        CopyAll(STDIN_FILENO, spool_, tempFolder);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the copy is closed here.
        close(spool_);
        throw;
    }
    name_ = HandleName(spool_);
}

TStandardInput::~TStandardInput() {
    if (spool_ >= 0) close(spool_);
}

}  // namespace kelvane::cli
