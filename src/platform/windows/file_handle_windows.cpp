// File handles through CreateFileW: the access and sharing modes are the
// system's own, so sharing holds against every process, and a name is
// UTF-16 whatever the code page. The descriptor handed out is the C
// runtime's, in binary mode, over the system handle.
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_handle.h"
#include "platform/file_handle_shared.h"
#include "platform/windows/wide_text.h"

namespace kelvane {

namespace {

DWORD AccessOf(uint16_t mode) {
    const unsigned access = AccessOfMode(mode);
    return (access & kAccessRead ? GENERIC_READ : 0) | (access & kAccessWrite ? GENERIC_WRITE : 0);
}

DWORD ShareOf(uint16_t mode) {
    const unsigned share = ShareOfMode(mode);
    return (share & kAccessRead ? FILE_SHARE_READ : 0) | (share & kAccessWrite ? FILE_SHARE_WRITE : 0);
}

// One system transfer moves at most 1 GiB: its count is 32-bit.
DWORD OneCallCount(int64_t remaining) { return static_cast<DWORD>(std::min<int64_t>(remaining, 1 << 30)); }

HANDLE SystemHandle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int FailWith(HANDLE h, int error) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    errno = error;
    return -1;
}

}  // namespace

int OpenFileHandle(const std::string& name, uint16_t mode) {
    // Opening for creation never truncates: the file may be open elsewhere
    // without write sharing, which only the open itself can tell.
    const DWORD disposition = mode == kCreateMode ? OPEN_ALWAYS : OPEN_EXISTING;
    const HANDLE h = CreateFileW(WideOf(name).c_str(), AccessOf(mode), ShareOf(mode), nullptr, disposition,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FailWith(h, ErrnoOfWindowsError(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return FailWith(h, EISDIR);
    }
    if (mode == kCreateMode && !SetEndOfFile(h)) return FailWith(h, ErrnoOfWindowsError(GetLastError()));
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return FailWith(h, EMFILE);
    return fd;
}

void CloseFileHandle(int fd) {
    if (fd >= 0) _close(fd);
}

int64_t FileRead(int fd, void* buffer, int64_t count) {
    auto* p = static_cast<char*>(buffer);
    return TransferWhole(count, [fd, p](int64_t done, int64_t remaining) -> int64_t {
        DWORD n = 0;
        if (ReadFile(SystemHandle(fd), p + done, OneCallCount(remaining), &n, nullptr)) return n;
        // The writing end of a pipe closed: the end of the data.
        if (GetLastError() != ERROR_BROKEN_PIPE) errno = ErrnoOfWindowsError(GetLastError());
        return 0;
    });
}

int64_t FileWrite(int fd, const void* buffer, int64_t count) {
    const auto* p = static_cast<const char*>(buffer);
    return TransferWhole(count, [fd, p](int64_t done, int64_t remaining) -> int64_t {
        DWORD n = 0;
        if (!WriteFile(SystemHandle(fd), p + done, OneCallCount(remaining), &n, nullptr)) {
            errno = ErrnoOfWindowsError(GetLastError());
            return 0;
        }
        if (n == 0) errno = ENOSPC;
        return n;
    });
}

int64_t FileSeek(int fd, int64_t offset, uint16_t origin) {
    static constexpr DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    if (origin > 2) return -1;
    LARGE_INTEGER distance, moved;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(SystemHandle(fd), distance, &moved, kMethod[origin])) return -1;
    return moved.QuadPart;
}

bool FileTruncateHere(int fd) {
    if (SetEndOfFile(SystemHandle(fd))) return true;
    errno = ErrnoOfWindowsError(GetLastError());
    return false;
}

int64_t FileSizeOf(int fd) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(SystemHandle(fd), &size)) return -1;
    return size.QuadPart;
}

}  // namespace kelvane
