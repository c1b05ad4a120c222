/*
 * Decides whether a mask selects an entry name. Both are first brought to backslashes and upper
 * case, so all later comparisons are of plain bytes; the mask then loses its drive or share, and
 * folder and file parts are matched separately.
 */
#include "sfxarchive/name_pattern.h"

#include <algorithm>
#include <string_view>

#include "platform/ascii_case.h"

namespace kelvane {

namespace {

std::string WithBackslashes(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// Expects backslashes already in place. "C:\docs\*.txt" becomes "docs\*.txt" and "\\host\pub\a"
// becomes "a", while "\\host\pub" names no file and leaves an empty mask.
std::string WithoutDriveOrShare(const std::string& mask) {
    const auto colon = mask.find(':');
    if (colon != std::string::npos) {
        const auto after = colon + 1;
        return mask.substr(after < mask.size() && mask[after] == '\\' ? after + 1 : after);
    }
    if (mask.starts_with("\\\\")) {
        const auto server = mask.find('\\', 2);
        const auto share = server == std::string::npos ? server : mask.find('\\', server + 1);
        return share == std::string::npos ? std::string() : mask.substr(share + 1);
    }
    return mask;
}

bool MatchesWildcards(std::string_view part, std::string_view pattern) {
    while (!pattern.empty()) {
        if (pattern.front() == '*') {
            pattern.remove_prefix(1);
            if (pattern.empty()) return true;
            // The star is tried against every length, from nothing to the whole rest. Separators
            // are not special, so a star in a folder pattern can span several levels.
            for (size_t at = 0; at <= part.size(); ++at) {
                if (MatchesWildcards(part.substr(at), pattern)) return true;
            }
            return false;
        }
        if (part.empty() || (pattern.front() != '?' && pattern.front() != part.front())) return false;
        part.remove_prefix(1);
        pattern.remove_prefix(1);
    }
    return part.empty();
}

bool PartMatches(std::string_view part, std::string_view pattern) {
    if (part.empty()) return pattern.empty();
    // Without this, "*.*" would demand a dot and miss a name such as "README".
    if (pattern == "*.*" || pattern == "*") return true;
    return MatchesWildcards(part, pattern);
}

// Up to and including the last separator, and the rest.
std::pair<std::string_view, std::string_view> SplitFolder(std::string_view path, const char* separators) {
    const auto last = path.find_last_of(separators);
    if (last == std::string_view::npos) return {{}, path};
    return {path.substr(0, last + 1), path.substr(last + 1)};
}

}  // namespace

bool NameMatchesPattern(const std::string& name, const std::string& mask) {
    const std::string pattern = AsciiUpper(WithoutDriveOrShare(WithBackslashes(mask)));
    const std::string entry = AsciiUpper(WithBackslashes(name));
    const auto [patternFolder, patternFile] = SplitFolder(pattern, "\\");
    const auto [entryFolder, entryFile] = SplitFolder(entry, "\\:");
    // A mask without a folder part accepts every folder: "*.txt" selects "a\b.txt".
    if (!patternFolder.empty() && !MatchesWildcards(entryFolder, patternFolder)) return false;
    return PartMatches(entryFile, patternFile);
}

}  // namespace kelvane
