// A file the run writes line by line beside its repairs: the --log copy of
// the repair log (CR LF line ends) and the --report of what was found.
//
// The lines go to a temporary file in the same folder, which takes the
// file's name only when the run ends: nothing under that name is touched
// while the repair runs, and an older file stays whole until the new one is.
#pragma once

#include <cstdio>
#include <string>

namespace kelvane::cli {

class TSavedFile {
public:
    // Creates the temporary file; raises EFCreateError naming `name` when
    // the folder does not allow it.
    TSavedFile(std::string name, std::string lineEnd);
    // Removes the temporary file unless Save gave it its name.
    ~TSavedFile();
    TSavedFile(const TSavedFile&) = delete;
    TSavedFile& operator=(const TSavedFile&) = delete;

    void Append(const std::string& line);

    // Completes the file and gives it its name. Raises
    // EFWriteError when a line could not be written, EFCreateError when the
    // rename failed; the temporary file is gone either way.
    void Save();

private:
    std::string name_;
    std::string lineEnd_;
    std::string tempName_;
    std::FILE* file_ = nullptr;
};

}  // namespace kelvane::cli
