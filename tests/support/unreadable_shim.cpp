// Preloaded into a program under test (LD_PRELOAD), this gives one file bad
// sectors: a positional read of it that overlaps a bad range fails with EIO,
// good bytes in the same read included, as a failing disk often does.
//
//   KELVANE_UNREADABLE_FILE    the file's path
//   KELVANE_UNREADABLE_RANGES  half-open decimal ranges: "start-end,start-end"
//
// The damaged file is read with pread, and copied file to file with
// copy_file_range: those two are all this replaces.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Range {
    off_t start;
    off_t end;
};

struct Damage {
    std::string path;  // resolved, as /proc/self/fd shows it
    std::vector<Range> ranges;
};

Damage LoadDamage() {
    Damage damage;
    char resolved[PATH_MAX];
    const char* file = getenv("KELVANE_UNREADABLE_FILE");
    if (file != nullptr && realpath(file, resolved) != nullptr) damage.path = resolved;
    const char* text = getenv("KELVANE_UNREADABLE_RANGES");
    long long start = 0;
    long long end = 0;
    int used = 0;
    while (text != nullptr && sscanf(text, "%lld-%lld%n", &start, &end, &used) == 2) {
        damage.ranges.push_back({static_cast<off_t>(start), static_cast<off_t>(end)});
        text += used;
        if (*text == ',') ++text;
    }
    return damage;
}

bool HitsBadRange(int fd, size_t count, off_t offset) {
    static const Damage damage = LoadDamage();
    if (damage.path.empty()) return false;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0 || damage.path != std::string(path, static_cast<size_t>(length))) return false;
    const off_t end = offset + static_cast<off_t>(count);
    for (const Range& r : damage.ranges) {
        if (r.start < end && r.end > offset) return true;
    }
    return false;
}

using PreadCall = ssize_t (*)(int, void*, size_t, off_t);

ssize_t ReadUnlessDamaged(const char* name, int fd, void* buffer, size_t count, off_t offset) {
    if (HitsBadRange(fd, count, offset)) {
        errno = EIO;
        return -1;
    }
    return reinterpret_cast<PreadCall>(dlsym(RTLD_NEXT, name))(fd, buffer, count, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return ReadUnlessDamaged("pread", fd, buffer, count, offset);
}

// The same call under its large-file name, for programs built with 64-bit offsets.
extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    return ReadUnlessDamaged("pread64", fd, buffer, count, offset);
}

using CopyCall = ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned int);

extern "C" ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t count, unsigned int flags) {
    if (inOffset != nullptr && HitsBadRange(in, count, *inOffset)) {
        errno = EIO;
        return -1;
    }
    return reinterpret_cast<CopyCall>(dlsym(RTLD_NEXT, "copy_file_range"))(in, inOffset, out, outOffset, count, flags);
}
