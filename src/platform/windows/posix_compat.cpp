// The POSIX calls of posix_compat.h, and the runtime's name-taking calls
// redirected here by the linker (__wrap_<name>), written against the UTF-16
// file API. Descriptors stay the runtime's, always in binary mode.
#include <windows.h>

#include <cstdarg>
#include <cstring>
#include <random>
#include <string>

#include <sys/mman.h>

#include "platform/windows/wide_text.h"

namespace {

using kelvane::ErrnoOfWindowsError;
using kelvane::WideOf;

int FailWithLastError() {
    errno = ErrnoOfWindowsError(GetLastError());
    return -1;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Volume and file index make a file's identity, as device and inode do: the
// runtime's stat leaves st_ino 0, so two names of one file could not be told
// from two files.
void FillIdentity(const std::wstring& name, struct _stat64* st) {
    const HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        st->st_dev = info.dwVolumeSerialNumber;
        // st_ino has 16 bits here: the index is folded into them.
        const uint64_t index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        st->st_ino = static_cast<_ino_t>(index ^ (index >> 16) ^ (index >> 32) ^ (index >> 48));
    }
    CloseHandle(h);
}

// Moves the handle's file pointer back after a positional transfer, which on
// a synchronous handle leaves it behind the bytes moved.
class TKeptFilePointer {
public:
    explicit TKeptFilePointer(HANDLE h) : h_(h) { SetFilePointerEx(h_, LARGE_INTEGER{}, &kept_, FILE_CURRENT); }
    ~TKeptFilePointer() { SetFilePointerEx(h_, kept_, nullptr, FILE_BEGIN); }

private:
    HANDLE h_;
    LARGE_INTEGER kept_{};
};

OVERLAPPED At(off64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return at;
}

constexpr DWORD kMostPerTransfer = 1u << 30;

// The runtime's stat refuses a folder's name written with a separator at
// its end ("C:/Temp/"); POSIX takes it.
std::wstring StatName(const char* name) {
    std::wstring wide = WideOf(name);
    while (wide.size() > 1 && (wide.back() == L'/' || wide.back() == L'\\') && wide[wide.size() - 2] != L':') {
        wide.pop_back();
    }
    return wide;
}

}  // namespace

extern "C" {

int __wrap_open(const char* name, int flags, ...) {
    if (flags & O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int mode = 0;
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, int);
        va_end(args);
    }
    const int permissions = (mode & 0222) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
    return _wopen(WideOf(name).c_str(), flags | _O_BINARY, permissions);
}

int __wrap_unlink(const char* name) { return _wunlink(WideOf(name).c_str()); }

int __wrap_rename(const char* from, const char* to) {
    // POSIX rename replaces an existing file; the runtime's refuses.
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int __wrap_chmod(const char* name, int mode) { return _wchmod(WideOf(name).c_str(), mode); }

int __wrap_mkdir(const char* name) { return _wmkdir(WideOf(name).c_str()); }

// Windows knows no execute permission: X_OK asks whether the name exists.
int __wrap_access(const char* name, int mode) { return _waccess(WideOf(name).c_str(), mode & (R_OK | W_OK)); }

ssize_t pread(int fd, void* buffer, size_t count, off64_t offset) {
    const HANDLE h = HandleOf(fd);
    const TKeptFilePointer kept(h);
    OVERLAPPED at = At(offset);
    DWORD done = 0;
    if (!ReadFile(h, buffer, static_cast<DWORD>(std::min<size_t>(count, kMostPerTransfer)), &done, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        return FailWithLastError();
    }
    return done;
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off64_t offset) {
    const HANDLE h = HandleOf(fd);
    const TKeptFilePointer kept(h);
    OVERLAPPED at = At(offset);
    DWORD done = 0;
    if (!WriteFile(h, buffer, static_cast<DWORD>(std::min<size_t>(count, kMostPerTransfer)), &done, &at)) {
        return FailWithLastError();
    }
    return done;
}

int mkostemp(char* pattern, int flags) {
    const size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (size_t i = length - 6; i < length; ++i) pattern[i] = kLetters[pick() % 36];
        // Delete sharing lets the name be removed or replaced while the
        // file is open, as on POSIX.
        const HANDLE h = CreateFileW(WideOf(pattern).c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | (flags & _O_NOINHERIT));
            if (fd < 0) CloseHandle(h);
            return fd;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return FailWithLastError();
    }
    errno = EEXIST;
    return -1;
}

int fchmod(int, mode_t) { return 0; }

int lstat(const char* name, struct stat* st) {
    const std::wstring wide = StatName(name);
    if (_wstat64(wide.c_str(), st) != 0) {
        // A link whose target is gone still exists as a link.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return -1;
        *st = {};
        st->st_mode = S_IFLNK;
        return 0;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        st->st_mode = static_cast<unsigned short>((st->st_mode & ~S_IFMT) | S_IFLNK);
    }
    FillIdentity(wide, st);
    return 0;
}

int linkat(int, const char*, int, const char*, int) {
    errno = EOPNOTSUPP;
    return -1;
}

int renameat2(int, const char* from, int, const char* to, unsigned flags) {
    const DWORD how = (flags & RENAME_NOREPLACE) ? 0 : MOVEFILE_REPLACE_EXISTING;
    if (MoveFileExW(WideOf(from).c_str(), WideOf(to).c_str(), how)) return 0;
    return FailWithLastError();
}

char* realpath(const char* name, char* resolved) {
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(WideOf(name).c_str(), MAX_PATH * 4, full, nullptr);
    if (length == 0 || length >= MAX_PATH * 4) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    const std::string utf8 = kelvane::Utf8Of(std::wstring_view(full, length));
    if (resolved != nullptr && utf8.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    char* out = resolved != nullptr ? resolved : static_cast<char*>(std::malloc(utf8.size() + 1));
    std::memcpy(out, utf8.c_str(), utf8.size() + 1);
    return out;
}

ssize_t readlink(const char*, char*, size_t) {
    errno = EINVAL;
    return -1;
}

int fsync(int fd) { return FlushFileBuffers(HandleOf(fd)) ? 0 : FailWithLastError(); }

int futimens(int fd, const struct timespec times[2]) {
    if (times[1].tv_nsec == UTIME_OMIT) return 0;
    // 100-nanosecond steps since 1601-01-01.
    constexpr uint64_t kUnixEpoch = 116444736000000000ull;
    const uint64_t ticks = kUnixEpoch + static_cast<uint64_t>(times[1].tv_sec) * 10000000ull +
                           static_cast<uint64_t>(times[1].tv_nsec) / 100;
    const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return SetFileTime(HandleOf(fd), nullptr, nullptr, &written) ? 0 : FailWithLastError();
}

int symlink(const char*, const char*) {
    errno = EPERM;
    return -1;
}

void* mmap(void*, size_t length, int, int, int, off64_t) {
    void* pages = VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (pages == nullptr) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return pages;
}

int munmap(void* address, size_t) { return VirtualFree(address, 0, MEM_RELEASE) ? 0 : -1; }

}  // extern "C"

int mkdir(const char* name, mode_t) { return _wmkdir(WideOf(name).c_str()); }

int stat(const char* name, struct stat* st) {
    const std::wstring wide = StatName(name);
    if (_wstat64(wide.c_str(), st) != 0) return -1;
    FillIdentity(wide, st);
    return 0;
}
