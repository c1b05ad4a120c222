#include "sfxarchive/base_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/exceptions.h"
#include "zipcore/archive_exceptions.h"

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

bool IsExistingFolder(const std::string& text) {
    if (text.find_first_of("*?") != std::string::npos) return false;
    struct stat st;
    return stat(text.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string NormaliseBaseFolder(std::string folder) {
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && !IsExistingFolder(folder)) throw EKzNoSuchDirectory();
    return folder;
}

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

void CreateFolderPath(const std::string& base, const std::string& relativeFolder) {
    std::string path = base;
    for (const std::string& part : SplitParts(relativeFolder, "/")) {
        if (part.empty()) continue;
        path = JoinPath(path, part);
        int error = 0;
        switch (FolderStateOf(path, error)) {
            case TFolderState::Folder:
                continue;
            case TFolderState::Missing:
                if (mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && FolderStateOf(path, error) == TFolderState::Folder)) {
                    continue;
                }
                throw EOSError(errno == EEXIST ? error : errno);
            case TFolderState::Refused:
                throw EOSError(error);
        }
    }
}

bool FolderPathExists(const std::string& base, const std::string& relativeFolder) {
    std::string path = base;
    for (const std::string& part : SplitParts(relativeFolder, "/")) {
        if (part.empty()) continue;
        path = JoinPath(path, part);
        int error = 0;
        if (FolderStateOf(path, error) != TFolderState::Folder) return false;
    }
    return true;
}

std::string JoinPath(const std::string& base, const std::string& relative) {
    if (base.empty()) return relative;
    return base.back() == '/' ? base + relative : base + '/' + relative;
}

}  // namespace kelvane
