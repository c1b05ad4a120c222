/*
 * Splits file names as plain text at one shared place, ExtensionStart, so that stripping,
 * comparing and replacing an extension agree on where it begins. GetTempDir stands apart and only
 * completes the platform's folder with a slash.
 */
#include "engine/file_name_rules.h"

#include <cstdlib>

#include "platform/ascii_case.h"
#include "platform/temp_file.h"

namespace kelvane {

namespace {

// Position of the dot that starts the extension, or npos.
std::string::size_type ExtensionStart(const std::string& name) {
    // Whichever separator comes last decides: "a.b/c" ends its search at the slash and has no
    // extension.
    const auto last = name.find_last_of(".:/");
    return last != std::string::npos && name[last] == '.' ? last : std::string::npos;
}

std::string ExtensionOf(const std::string& name) {
    const auto dot = ExtensionStart(name);
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

std::string StripFileExt(const std::string& name) {
    const auto dot = ExtensionStart(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// "a.tar.gz" becomes "a.tar_fixed.ZIP", while "x.exe" keeps its letter case as "x_fixed.exe".
std::string GetFixedFileName(const std::string& name) {
    std::string extension = ExtensionOf(name);
    const std::string upper = AsciiUpper(extension);
    if (upper != ".EXE" && upper != ".ZIP") extension = ".ZIP";
    return StripFileExt(name) + "_fixed" + extension;
}

bool IsFileExt(const std::string& name, const std::string& extension) {
    return AsciiUpper(ExtensionOf(name)) == AsciiUpper(extension);
}

std::string GetTempDir() {
    std::string dir = SystemTempFolder();
    if (dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace kelvane
