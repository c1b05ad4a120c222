/*
 * Holds the form's decisions as plain functions of their arguments, with no state kept between
 * calls.
 */
#include "repairui/form_rules.h"

#include <algorithm>

#include "engine/file_name_rules.h"

namespace kelvane {

namespace {

bool IsBlank(const std::string& text) {
    // Without the cast, bytes above 127 would be negative where char is signed and count as blank.
    // Empty text is blank too.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

bool StartEnabled(const std::string& source, const std::string& target) { return !IsBlank(source) && !IsBlank(target); }

std::optional<std::string> AutomaticTarget(const std::string& source, const std::string& target) {
    if (!target.empty()) return std::nullopt;
    return GetFixedFileName(source);
}

std::string SaveDialogDefaultExt(TSaveDialogUse use, int filterIndex) {
    if (use == TSaveDialogUse::kLog) return filterIndex == 1 ? "log" : "";
    return filterIndex == 1 ? "zip" : filterIndex == 2 ? "exe" : "";
}

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine line;
    line.any = !arguments.empty();
    // A flag of its own, so that even an empty first name counts and a later one cannot replace
    // it.
    bool named = false;
    for (const auto& argument : arguments) {
        if (!argument.starts_with('-')) {
            if (!named) line.damagedFile = argument;
            named = true;
            continue;
        }
        // A lone "-" yields the null character and sets nothing; "-open" counts as O, as only the
        // first letter is read.
        const char letter = argument.size() > 1 ? argument[1] : '\0';
        if (letter == 'o' || letter == 'O') line.openFixed = true;
        if (letter == 'e' || letter == 'E') line.exitAfter = true;
    }
    return line;
}

}  // namespace kelvane
