// The safe road from a folder to the file of an entry's stored name: shared
// by the self-extractor and the rescue of damaged entries, so that neither
// ever writes outside the folder it was given.
#pragma once

#include <optional>
#include <string>

namespace kelvane {

// Where an entry's stored name may put its file below the base folder, as a
// relative path with "/" between its parts; none when the entry must be
// skipped. "\" separates folders like "/". The rules, each with its reason:
std::optional<std::string> SafeRelativePath(const std::string& storedName, bool restorePath);

// Creates the folders of `relativeFolder` below `base` one by one (the base
// itself must exist; an empty base is the current folder). A part that is a
// symbolic link, or that exists and is no folder, is never passed through:
// that and any other failure to create raises EOSError with the system's
// error number.
void CreateFolderPath(const std::string& base, const std::string& relativeFolder);

// Whether every folder of `relativeFolder` below `base` exists as a real
// folder, none of them a symbolic link.
bool FolderPathExists(const std::string& base, const std::string& relativeFolder);

// `base` and `relative` joined with one "/"; `relative` alone when `base` is empty.
std::string JoinPath(const std::string& base, const std::string& relative);

}  // namespace kelvane
