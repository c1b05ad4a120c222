// The rule every base folder of an archive goes through; the road from it
// to an entry's file is zipcore/entry_path.h's.
#pragma once

#include <string>

#include "zipcore/entry_path.h"

namespace kelvane {

// Drops one trailing "/" (the root "/" keeps it) and raises
// EKzNoSuchDirectory ("Directory does not exist") when the text is neither
// empty nor an existing folder; a text with "*" or "?" never is one.
std::string NormaliseBaseFolder(std::string folder);

// Makes `folder` together with every missing parent; an empty text or an
// existing folder needs nothing. "/" separates the folders, and "\" too on
// Windows. One that cannot be made, or a part that is no folder, raises
// ECreateFolderError naming `folder` with the system's reason.
void MakeBaseFolder(const std::string& folder);

}  // namespace kelvane
