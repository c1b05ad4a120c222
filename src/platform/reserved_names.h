// Names the file system reads as something else than what they say.
#pragma once

#include <string_view>

namespace kelvane {

// True when the system would not create a file of exactly this one name
// part below a folder. On Windows: a part ending in a dot or a space (the
// system drops them, so ".. " means ".."), and the device names CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$ and CONOUT$, in any letter case and
// with any extension ("NUL.txt" is the device too). Never on Linux, where
// every such name is an ordinary file.
bool SystemAltersName(std::string_view part);

}  // namespace kelvane
