#include "platform/reserved_names.h"

#include <array>

#include "platform/ascii_case.h"

namespace kelvane {

#ifdef _WIN32

namespace {

constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};

// COM1-COM9 and LPT1-LPT9, and the superscript digits Windows takes too.
bool IsNumberedDevice(std::string_view stem) {
    if (stem.size() < 4 || (stem.substr(0, 3) != "COM" && stem.substr(0, 3) != "LPT")) return false;
    const std::string_view number = stem.substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The device is named by what comes before the first dot, less trailing
// spaces: "NUL.txt" and "CON .log" are devices too.
bool IsDeviceName(std::string_view part) {
    std::string stem = AsciiUpper(part.substr(0, part.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (const std::string_view device : kDevices) {
        if (stem == device) return true;
    }
    return IsNumberedDevice(stem);
}

}  // namespace

bool SystemAltersName(std::string_view part) {
    if (!part.empty() && (part.back() == '.' || part.back() == ' ')) return true;
    return IsDeviceName(part);
}

#else

bool SystemAltersName(std::string_view) { return false; }

#endif

}  // namespace kelvane
