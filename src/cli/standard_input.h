// Standard input as a damaged file the pass can seek in: a regular file or a
// block device behind it is read where it is; a pipe or a terminal is first
// copied to an unnamed file in the temporary folder, which vanishes with the
// run.
#pragma once

#include <string>

namespace kelvane::cli {

class TStandardInput {
public:
    // Raises EFCreateError naming the folder when no copy can be made
    // there, EFWriteError naming it when the copy does not fit, EFOpenError
    // naming "-" when standard input cannot be read.
    explicit TStandardInput(const std::string& tempFolder);
    ~TStandardInput();
    TStandardInput(const TStandardInput&) = delete;
    TStandardInput& operator=(const TStandardInput&) = delete;

    // A name that opens it.
    const std::string& Name() const { return name_; }

private:
    int spool_ = -1;
    std::string name_;
};

}  // namespace kelvane::cli
