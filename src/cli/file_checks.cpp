#include "cli/file_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>

namespace kelvane::cli {

namespace {

// What stat finds under a name (following symbolic links), or nothing when
// the name is not taken or cannot be looked at.
std::optional<struct stat> StatOf(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) return std::nullopt;
    return st;
}

const char* KindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// A name not taken yet refuses nothing; one taken by anything but a regular
// file is refused in `role` ("cannot write to").
TRefusal UnlessRegularOrNew(const std::string& name, const std::string& role) {
    const auto st = StatOf(name);
    if (!st || S_ISREG(st->st_mode)) return std::nullopt;
    return role + " " + Quoted(name) + ": it is " + KindName(st->st_mode) + ", not a regular file";
}

// The name made absolute, with its existing folders' links resolved, so that
// "out.zip", "./out.zip" and "dir/../out.zip" compare equal.
std::filesystem::path Resolved(const std::string& name) {
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(name, error);
    return error ? std::filesystem::absolute(name, error).lexically_normal() : resolved;
}

// A side file may be a regular file, a new name, or a device or pipe that
// takes the lines as they come (a terminal, /dev/stdout, a named pipe).
TRefusal UnlessWritableSideFile(const std::string& name, const std::string& role) {
    const auto st = StatOf(name);
    if (!st || S_ISREG(st->st_mode) || S_ISCHR(st->st_mode) || S_ISFIFO(st->st_mode)) return std::nullopt;
    return role + " " + Quoted(name) + ": it is " + KindName(st->st_mode) +
           ", not a regular file, a character device or a pipe";
}

}  // namespace

TRefusal FolderRefusal(const std::string& name, const std::string& role, bool create) {
    if (create) mkdir(name.c_str(), 0777);
    const auto st = StatOf(name);
    if (!st) return "cannot use " + Quoted(name) + " as " + role + ": " + std::strerror(errno);
    if (!S_ISDIR(st->st_mode)) return "cannot use " + Quoted(name) + " as " + role + ": it is no folder";
    if (access(name.c_str(), W_OK | X_OK) != 0) {
        return "cannot use " + Quoted(name) + " as " + role + ": " + std::strerror(errno);
    }
    return std::nullopt;
}

bool SameFile(const std::string& a, const std::string& b) {
    const auto first = StatOf(a);
    const auto second = StatOf(b);
    if (first && second) return first->st_dev == second->st_dev && first->st_ino == second->st_ino;
    return Resolved(a) == Resolved(b);
}

TRefusal SourceRefusal(const std::string& source) {
    const auto st = source == kStandardStream ? std::nullopt : StatOf(source);
    if (st && !S_ISREG(st->st_mode) && !S_ISBLK(st->st_mode)) {
        return "cannot repair " + Quoted(source) + ": it is " + KindName(st->st_mode) +
               ", not a regular file or a block device";
    }
    return std::nullopt;
}

TRefusal RepairRefusal(const TRepairJob& job) {
    if (auto refusal = SourceRefusal(job.source)) return refusal;
    if (job.target == kStandardStream) return std::nullopt;
    return UnlessRegularOrNew(job.target, "cannot write to");
}

TBatchSources::TBatchSources(const std::vector<TRepairJob>& batch) {
    for (const auto& job : batch) {
        const auto resolved = Resolved(job.source);
        paths_.insert(resolved);
        if (const auto st = StatOf(job.source)) {
            files_.emplace(st->st_dev, st->st_ino);
        } else {
            pathsOfMissing_.insert(resolved);
        }
    }
}

bool TBatchSources::Holds(const std::string& name) const {
    const auto st = StatOf(name);
    if (!st) return paths_.contains(Resolved(name));
    return files_.contains({st->st_dev, st->st_ino}) || pathsOfMissing_.contains(Resolved(name));
}

TRefusal BatchTargetRefusal(const TRepairJob& job, const TBatchSources& sources) {
    if (!sources.Holds(job.target)) return std::nullopt;
    return "cannot repair " + Quoted(job.source) + " into " + Quoted(job.target) + ": it is also a damaged file of this batch";
}

TRefusal SideFileRefusal(const std::string& name, const std::string& role, const std::vector<TRepairJob>& jobs) {
    const std::string what = "cannot save " + role + " to";
    if (name == kStandardStream) return std::nullopt;
    if (auto refusal = UnlessWritableSideFile(name, what)) return refusal;
    for (const auto& job : jobs) {
        if (SameFile(name, job.source)) return what + " " + Quoted(name) + ": it is the damaged file " + Quoted(job.source);
        if (SameFile(name, job.target)) return what + " " + Quoted(name) + ": it is the output " + Quoted(job.target);
    }
    return std::nullopt;
}

}  // namespace kelvane::cli
