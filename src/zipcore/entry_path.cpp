#include "zipcore/entry_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/reserved_names.h"

namespace kelvane {

ECreateFolderError::ECreateFolderError(const std::string& folder, int osError)
    : Exception("Cannot create folder " + folder, OsErrorText(osError)) {}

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

enum class TFolderState { kMissing, kFolder, kRefused };

TFolderState FolderStateOf(const std::string& path, int& error) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        error = errno;
        return errno == ENOENT ? TFolderState::kMissing : TFolderState::kRefused;
    }
    if (S_ISDIR(st.st_mode)) return TFolderState::kFolder;
    // A link could lead anywhere, also outside the base folder.
    error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    return TFolderState::kRefused;
}

// The stored name as a relative path below the base folder, whatever its
// ending; none when the name must be skipped.
std::optional<std::string> SafeParts(const std::string& storedName) {
    // A drive letter or any other colon: the name belongs to another system.
    if (storedName.find(':') != std::string::npos) return std::nullopt;
    std::string relative;
    for (const std::string& part : SplitParts(storedName, "/\\")) {
        // A ".." part could climb out of the base folder.
        if (part == "..") return std::nullopt;
        // A leading separator or an empty or "." part adds nothing: the path
        // stays relative to the base folder.
        if (part.empty() || part == ".") continue;
        // A device, or a name the system would change ("a." is "a", and
        // ".. " is ".."): not what the archive says, maybe not even inside.
        if (SystemAltersName(part)) return std::nullopt;
        if (!relative.empty()) relative += '/';
        relative += part;
    }
    if (relative.empty()) return std::nullopt;
    return relative;
}

bool EndsInSeparator(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

}  // namespace

std::optional<std::string> SafeRelativePath(const std::string& storedName, bool restorePath) {
    // A name ending in a separator names a folder, not a file.
    if (EndsInSeparator(storedName)) return std::nullopt;
    std::optional<std::string> relative = SafeParts(storedName);
    if (relative && !restorePath) *relative = relative->substr(relative->find_last_of('/') + 1);
    return relative;
}

std::optional<std::string> SafeRelativeFolder(const std::string& storedName, bool restorePath) {
    // Without the stored paths every file lands in the base folder itself.
    if (!restorePath || !EndsInSeparator(storedName)) return std::nullopt;
    return SafeParts(storedName);
}

bool LinkStaysInside(const std::string& relativeLinkPath, const std::string& linkText) {
    // An empty text, a NUL or an absolute path: nothing a link inside holds.
    if (linkText.empty() || linkText.find('\0') != std::string::npos || linkText.front() == '/') return false;
    // The real folders between the base folder and the link.
    auto above = std::count(relativeLinkPath.begin(), relativeLinkPath.end(), '/');
    bool descended = false;
    for (const std::string& part : SplitParts(linkText, "/")) {
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            descended = true;
            continue;
        }
        // A ".." behind a name would step back out of whatever that name
        // leads to, which need not be where the name stands; and leading
        // ".." parts may only climb the real folders above the link.
        if (descended || --above < 0) return false;
    }
    return true;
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
        if (state == TFolderState::kFolder) continue;
        if (!create) return false;
        if (state == TFolderState::kRefused) throw ECreateFolderError(path, error);
        if (mkdir(path.c_str(), 0777) == 0) continue;
        // Made by someone else meanwhile is as good, unless it is no folder.
        if (errno != EEXIST) throw ECreateFolderError(path, errno);
        if (FolderStateOf(path, error) != TFolderState::kFolder) throw ECreateFolderError(path, error);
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
