// The --log copy of the repair log, each line ended with CR LF.
//
// The lines go to a temporary file in the log's folder, which takes the
// log's name only when the run ends: nothing under that name is touched
// while the repair runs, and an older log stays whole until the new one is.
#pragma once

#include <cstdio>
#include <string>

namespace kelvane::cli {

class SavedLog {
public:
    // Creates the temporary file; raises EFCreateError naming `name` when
    // the folder does not allow it.
    explicit SavedLog(std::string name);
    // Removes the temporary file unless Save gave it the log's name.
    ~SavedLog();
    SavedLog(const SavedLog&) = delete;
    SavedLog& operator=(const SavedLog&) = delete;

    void Append(const std::string& line);

    // Completes the file and renames it to the log's name. Raises
    // EFWriteError when a line could not be written, EFCreateError when the
    // rename failed; the temporary file is gone either way.
    void Save();

private:
    std::string name_;
    std::string tempName_;
    std::FILE* file_ = nullptr;
};

}  // namespace kelvane::cli
