/*
 * Turns the files below a folder into a map that compares with ==, and runs the system's unzip to
 * make a folder to compare with.
 */
#include "support/extracted_tree.h"

#include <sys/stat.h>

#include <filesystem>

namespace kelvane::test {

std::map<std::string, ExtractedFile> ExtractedTree(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, ExtractedFile> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st;
        // lstat describes a link itself, so a link to a folder is recorded too; an entry that
        // cannot be examined is left out.
        if (lstat(entry.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        ExtractedFile file;
        if (S_ISLNK(st.st_mode)) {
            file.bytes = ToBytes("link to " + fs::read_symlink(entry.path()).string());
        } else {
            file.bytes = ReadFileBytes(entry.path());
        }
        file.mtime = st.st_mtime;
        // The mask keeps set-user-ID, set-group-ID and sticky bits besides rwx.
        file.mode = st.st_mode & 07777;
        tree[fs::relative(entry.path(), folder).string()] = std::move(file);
    }
    return tree;
}

int UnzipInto(const std::string& archive, const std::string& folder) {
    return RunCommand("unzip -qq -o " + ShellQuote(archive) + " -d " + ShellQuote(folder) + " >/dev/null 2>&1");
}

}  // namespace kelvane::test
