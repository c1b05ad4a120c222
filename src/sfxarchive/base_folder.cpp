#include "sfxarchive/base_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include "zipcore/archive_exceptions.h"

namespace kelvane {

namespace {

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsExistingFolder(const std::string& text) {
    return text.find_first_of("*?") == std::string::npos && IsFolder(text);
}

#ifdef _WIN32
constexpr const char* kFolderSeparators = "/\\";
#else
constexpr const char* kFolderSeparators = "/";
#endif

// Makes `folder` after its missing parents; the error number of the first
// folder that could not be made, or 0. Walking up only as far as the first
// existing folder leaves roots alone (drives, shares, "/").
int MakeFolderWithParents(const std::string& folder) {
    if (IsFolder(folder)) return 0;
    const size_t separator = folder.find_last_of(kFolderSeparators);
    if (separator != std::string::npos && separator > 0) {
        if (const int error = MakeFolderWithParents(folder.substr(0, separator))) return error;
    }
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    return IsFolder(folder) ? 0 : ENOTDIR;
}

}  // namespace

std::string NormaliseBaseFolder(std::string folder) {
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && !IsExistingFolder(folder)) throw EKzNoSuchDirectory();
    return folder;
}

void MakeBaseFolder(const std::string& folder) {
    if (folder.empty()) return;
    if (const int error = MakeFolderWithParents(folder)) throw ECreateFolderError(folder, error);
}

}  // namespace kelvane
