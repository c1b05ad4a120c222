#include "sfxarchive/base_folder.h"

#include <sys/stat.h>

#include "zipcore/archive_exceptions.h"

namespace kelvane {

namespace {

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

}  // namespace kelvane
