// File handles through CreateFileW: the access and sharing modes are the
// system's own, so sharing holds against every process, and a name is
// UTF-16 whatever the code page. The descriptor handed out is the C
// runtime's, in binary mode, over the system handle.
#include <windows.h>

#include <cerrno>

#include "platform/exceptions.h"
#include "platform/file_handle.h"
#include "platform/windows/wide_text.h"

namespace kelvane {

namespace {

DWORD AccessOf(uint16_t mode) {
    if (mode == kCreateMode) return GENERIC_READ | GENERIC_WRITE;
    switch (mode & 3) {
    case fmOpenWrite: return GENERIC_WRITE;
    case fmOpenReadWrite: return GENERIC_READ | GENERIC_WRITE;
    default: return GENERIC_READ;
    }
}

DWORD ShareOf(uint16_t mode) {
    if (mode == kCreateMode) return 0;
    switch (mode & 0xF0) {
    case fmShareDenyWrite: return FILE_SHARE_READ;
    case fmShareDenyRead: return FILE_SHARE_WRITE;
    case fmShareDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return 0;  // compatibility and exclusive modes share nothing
    }
}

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

TFileHandle TFileHandle::Open(const std::string& name, uint16_t mode) {
    TFileHandle handle(OpenFileHandle(name, mode));
    if (handle.Get() < 0) {
        if (mode == kCreateMode) throw EFCreateError(name, errno);
        throw EFOpenError(name, errno);
    }
    return handle;
}

void CloseFileHandle(int fd) {
    if (fd >= 0) _close(fd);
}

int64_t FileRead(int fd, void* buffer, int64_t count) {
    auto* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const DWORD ask = static_cast<DWORD>(std::min<int64_t>(count - done, 1 << 30));
        DWORD n = 0;
        if (!ReadFile(SystemHandle(fd), p + done, ask, &n, nullptr)) {
            // The writing end of a pipe closed: the end of the data.
            if (GetLastError() != ERROR_BROKEN_PIPE) errno = ErrnoOfWindowsError(GetLastError());
            return done;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t FileWrite(int fd, const void* buffer, int64_t count) {
    const auto* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const DWORD ask = static_cast<DWORD>(std::min<int64_t>(count - done, 1 << 30));
        DWORD n = 0;
        if (!WriteFile(SystemHandle(fd), p + done, ask, &n, nullptr)) {
            errno = ErrnoOfWindowsError(GetLastError());
            return done;
        }
        if (n == 0) {
            errno = ENOSPC;
            return done;
        }
        done += n;
    }
    return done;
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
