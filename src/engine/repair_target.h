// The repaired file takes shape under a temporary name beside the target and
// takes the target's name only when the pass is over. A run that is killed,
// fails, or salvages nothing leaves no half-written archive behind, and a
// file that already had the target's name stays as it was until then.
//
// A trial keeps nothing: its bytes are counted and dropped. An output bound
// for a descriptor (standard output) takes shape in the temporary folder and
// is copied there when the pass is over.
#pragma once

#include <memory>
#include <string>

#include "engine/repair_host.h"
#include "streams/stream64.h"

namespace kelvane {

class TRepairTarget {
public:
    // Creates the temporary file. Raises EFCreateError naming the target
    // when it is the source itself (by any name or link) or cannot be made.
    TRepairTarget(const std::string& targetName, const std::string& sourceName, const TOutputRules& rules,
                  const std::string& tempFolder);
    // Removes the temporary file unless it was committed.
    ~TRepairTarget();
    TRepairTarget(const TRepairTarget&) = delete;
    TRepairTarget& operator=(const TRepairTarget&) = delete;

    TFileStream64& Stream() { return *stream_; }
    // Where the output goes: room for files that belong to it.
    std::string Folder() const;
    // Closes the file and gives it the target's name (or copies it to its
    // descriptor). Raises EFCreateError, or EFWriteError for the copy.
    void Commit();

private:
    void CreateBeside(const std::string& sourceName);
    void CreateForStream(const std::string& tempFolder);
    // Gives the unnamed file a free temporary name beside the target.
    void LinkUnderFreeName();
    void MoveIntoPlace();
    void CopyToStream();

    TOutputRules rules_;
    std::string finalName_;    // the target, or the file its symbolic link names
    std::string displayName_;  // the target as the user gave it
    std::string folder_;       // where the file takes shape
    std::string tempName_;
    std::unique_ptr<TFileStream64> stream_;
};

}  // namespace kelvane
