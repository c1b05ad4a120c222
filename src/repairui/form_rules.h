// The main window's rules that need no window: which Start state the name
// boxes allow, the automatic target name, the save dialog's default
// extension and the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

// Both names hold more than blanks (characters up to and including space).
bool StartEnabled(const std::string& source, const std::string& target);

// The fixed name of `source` when the target box is empty (no characters at
// all); nothing once it holds any text.
std::optional<std::string> AutomaticTarget(const std::string& source, const std::string& target);

// What the save dialog uses: 0 while a target is chosen, 1 while the log is saved.
enum class TSaveDialogUse { kTarget = 0, kLog = 1 };

// "zip" or "exe" for a target's file types 1 and 2, "log" for the log's
// type 1, empty for every other type.
std::string SaveDialogDefaultExt(TSaveDialogUse use, int filterIndex);

struct TCommandLine {
    bool any = false;          // at least one parameter
    std::string damagedFile;   // the first parameter that is not a switch
    bool openFixed = false;    // switch O
    bool exitAfter = false;    // switch E
};

// A parameter starting with "-" is a switch, named by the letter after it in
// either case; "/" starts a path here. Later names are ignored.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace kelvane
