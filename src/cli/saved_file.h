// A file the run writes line by line beside its repairs: the --log copy of
// the repair log (CR LF line ends) and the --report of what was found.
//
// A regular file (or a new name, or a symbolic link to either) is written to
// an unnamed file in the folder of the file it names, which takes that name
// only when the run ends: an older file stays whole until the new one is,
// and a killed run leaves nothing (where the file system has no unnamed
// files, a hidden named one stands in). Standard output ("-"), a character device
// or a pipe is written directly as the lines come.
#pragma once

#include <optional>
#include <string>

#include "cli/console_channel.h"

namespace kelvane::cli {

class TSavedFile {
public:
    // Opens what `name` stands for; raises EFCreateError naming `name` when
    // that fails. `standardOutput` serves the name "-".
    TSavedFile(std::string name, std::string lineEnd, TConsoleChannel& standardOutput);
    ~TSavedFile();
    TSavedFile(const TSavedFile&) = delete;
    TSavedFile& operator=(const TSavedFile&) = delete;

    void Append(const std::string& line);

    // Completes the file and gives it its name. Raises EFWriteError when a
    // line could not be written, EFCreateError when naming it failed.
    void Save();

private:
    void OpenDirect();
    void OpenUnnamed();
    void Flush();
    std::string TempPattern() const;

    std::string name_;
    std::string lineEnd_;
    std::string finalName_;  // a regular file's name, its links resolved
    TConsoleChannel* channel_ = nullptr;
    std::optional<TConsoleChannel> own_;  // a device or a pipe opened here
    int unnamed_ = -1;                    // the unnamed file of a regular one
    std::string tempName_;                // its name once it has one, until Save
    std::string pending_;
    int writeError_ = 0;
};

}  // namespace kelvane::cli
