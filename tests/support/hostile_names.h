// Stored names an archive may carry to lead a writer out of the folder it
// was given, with where each may put its file. Every part that makes files
// from stored names (the self-extractor, the rescue of damaged entries) is
// tested against this one table.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvane::test {

struct HostileName {
    const char* name;
    std::string stored;
    std::optional<std::string> safe;  // relative path below the folder; none: no file
    friend void PrintTo(const HostileName& c, std::ostream* os) { *os << c.name; }
};

// A component longer than any file system's limit on a name (255 bytes).
inline const std::string kOverlongPart(300, 'n');
// A path longer than any system's limit on a whole path (4096 bytes).
inline std::string DeepPath() {
    std::string path;
    for (int i = 0; i < 2500; ++i) path += "d/";
    return path + "deep.txt";
}

inline std::vector<HostileName> HostileNames() {
    return {
        {"dot_dot_first", "../escaped.txt", std::nullopt},
        {"dot_dot_after_folders", "a/b/../../../escaped.txt", std::nullopt},
        {"dot_dot_between_backslashes", "a\\..\\..\\escaped.txt", std::nullopt},
        {"dot_dot_alone", "..", std::nullopt},
        {"absolute_path", "/tmp/escaped.txt", "tmp/escaped.txt"},
        {"absolute_backslash_path", "\\tmp\\escaped2.txt", "tmp/escaped2.txt"},
        {"server_share", "\\\\server\\share\\escaped.txt", "server/share/escaped.txt"},
        {"drive_root", "C:\\escaped.txt", std::nullopt},
        {"drive_relative", "C:escaped.txt", std::nullopt},
        {"stream_of_a_file", "a.txt:hidden", std::nullopt},
        // A control character is a byte of a name here: it leads nowhere.
        {"control_characters", "line\nfeed\x01.txt", "line\nfeed\x01.txt"},
        {"empty", "", std::nullopt},
        {"dots_and_separators_only", "././/", std::nullopt},
        {"folder_entry", "folder/", std::nullopt},
        // Too long for the file system: kept by the rule, refused by the
        // system when the file is made.
        {"overlong_name", kOverlongPart + ".txt", kOverlongPart + ".txt"},
        {"overlong_path", DeepPath(), DeepPath()},
    };
}

}  // namespace kelvane::test
