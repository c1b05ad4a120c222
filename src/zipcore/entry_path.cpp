#include "zipcore/entry_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/exceptions.h"

namespace kelvane {

namespace {

std::vector<std::string> SplitParts(const std::string& path, const char* separators) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find_first_of(separators, start), path.size());
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

enum class TFolderState { Missing, Folder, Refused };

TFolderState FolderStateOf(const std::string& path, int& error) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        error = errno;
        return errno == ENOENT ? TFolderState::Missing : TFolderState::Refused;
    }
    if (S_ISDIR(st.st_mode)) return TFolderState::Folder;
    // A link could lead anywhere, also outside the base folder.
    error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    return TFolderState::Refused;
}

}  // namespace

std::optional<std::string> SafeRelativePath(const std::string& storedName, bool restorePath) {
    // A drive letter or any other colon: the name belongs to another system.
    if (storedName.find(':') != std::string::npos) return std::nullopt;
    std::string relative;
    for (const std::string& part : SplitParts(storedName, "/\\")) {
        // A ".." part could climb out of the base folder.
        if (part == "..") return std::nullopt;
        // A leading separator or an empty or "." part adds nothing: the path
        // stays relative to the base folder.
        if (part.empty() || part == ".") continue;
        if (!relative.empty()) relative += '/';
        relative += part;
    }
    // A name ending in a separator names a folder, not a file.
    const auto last = storedName.find_last_not_of("/\\");
    if (relative.empty() || last + 1 != storedName.size()) return std::nullopt;
    if (!restorePath) relative = relative.substr(relative.find_last_of('/') + 1);
    return relative;
}

namespace {

// Walks the folders of `relativeFolder` below `base`; a missing one is made
// when `create` is set, else the walk answers false, as it does for a part
// that is no folder (or a link) when not creating.
bool WalkFolders(const std::string& base, const std::string& relativeFolder, bool create) {
    std::string path = base;
    for (const std::string& part : SplitParts(relativeFolder, "/")) {
        if (part.empty()) continue;
        path = JoinPath(path, part);
        int error = 0;
        const TFolderState state = FolderStateOf(path, error);
        if (state == TFolderState::Folder) continue;
        if (!create) return false;
        if (state == TFolderState::Refused) throw EOSError(error);
        if (mkdir(path.c_str(), 0777) == 0) continue;
        // Made by someone else meanwhile is as good, unless it is no folder.
        if (errno != EEXIST) throw EOSError(errno);
        if (FolderStateOf(path, error) != TFolderState::Folder) throw EOSError(error);
    }
    return true;
}

}  // namespace

void CreateFolderPath(const std::string& base, const std::string& relativeFolder) {
    WalkFolders(base, relativeFolder, true);
}

bool FolderPathExists(const std::string& base, const std::string& relativeFolder) {
    return WalkFolders(base, relativeFolder, false);
}

std::string JoinPath(const std::string& base, const std::string& relative) {
    if (base.empty()) return relative;
    return base.back() == '/' ? base + relative : base + '/' + relative;
}

}  // namespace kelvane
