// The repaired file takes shape under a temporary name beside the target and
// takes the target's name only when the pass is over. A run that is killed,
// fails, or salvages nothing leaves no half-written archive behind, and a
// file that already had the target's name stays as it was until then.
#pragma once

#include <memory>
#include <string>

#include "streams/stream64.h"

namespace kelvane {

class TRepairTarget {
public:
    // Creates the temporary file. Raises EFCreateError naming the target
    // when it is the source itself (by any name or link) or cannot be made.
    TRepairTarget(const std::string& targetName, const std::string& sourceName);
    // Removes the temporary file unless it was committed.
    ~TRepairTarget();
    TRepairTarget(const TRepairTarget&) = delete;
    TRepairTarget& operator=(const TRepairTarget&) = delete;

    TFileStream64& Stream() { return *stream_; }
    // Where the output goes: room for files that belong to it.
    std::string Folder() const;
    // Closes the file and gives it the target's name. Raises EFCreateError.
    void Commit();

private:
    std::string finalName_;    // the target, or the file its symbolic link names
    std::string displayName_;  // the target as the user gave it
    std::string tempName_;
    std::unique_ptr<TFileStream64> stream_;
};

}  // namespace kelvane
