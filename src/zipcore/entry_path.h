// The safe road from a folder to the file of an entry's stored name: shared
// by the self-extractor and the rescue of damaged entries, so that neither
// ever writes outside the folder it was given.
#pragma once

#include <optional>
#include <string>

#include "platform/exceptions.h"

namespace kelvane {

// A folder on the way to an entry could not be made, or is no folder.
class ECreateFolderError : public Exception {
public:
    ECreateFolderError(const std::string& folder, int osError);
};

// Where an entry's stored name may put its file below the base folder, as a
// relative path with "/" between its parts; none when the entry must be
// skipped. "\" separates folders like "/". The rules, each with its reason:
std::optional<std::string> SafeRelativePath(const std::string& storedName, bool restorePath);

// The same road for a folder entry (a name ending in a separator): the
// folder it makes, relative to the base folder; none when the name is no
// folder entry, must be skipped, or `restorePath` is off (no folders then).
std::optional<std::string> SafeRelativeFolder(const std::string& storedName, bool restorePath);

// Whether a link at `relativeLinkPath` (below the base folder) holding
// `linkText` leads to a place inside the base folder, through real folders
// only: a relative text whose ".." parts all come first and climb no higher
// than the folders above the link.
bool LinkStaysInside(const std::string& relativeLinkPath, const std::string& linkText);

// Creates the folders of `relativeFolder` below `base` one by one (the base
// itself must exist; an empty base is the current folder). A part that is a
// symbolic link, or that exists and is no folder, is never passed through:
// that and any other failure to create raises ECreateFolderError naming the
// folder and the system's reason.
void CreateFolderPath(const std::string& base, const std::string& relativeFolder);

// Whether every folder of `relativeFolder` below `base` exists as a real
// folder, none of them a symbolic link.
bool FolderPathExists(const std::string& base, const std::string& relativeFolder);

// `base` and `relative` joined with one "/"; `relative` alone when `base` is empty.
std::string JoinPath(const std::string& base, const std::string& relative);

}  // namespace kelvane
