// Folders of the user's alone, for the web data: WebKit keeps the sign-in cookies of the product
// and of the web mail in the pane there, so no other account on the machine may read them.
#pragma once

#include <filesystem>
#include <initializer_list>

#include "platform/platform.hpp"

namespace qorva::platform::gtk {

// Makes `folder` (an absolute path) a folder of this account's alone: owned by it, mode exactly
// 0700. A missing folder is created, together with any missing folder above it (each 0700); one
// that exists with another mode, as an earlier version left it, is changed to 0700 and keeps its
// contents. Folders above it that exist are left as they are.
//
// The folder and the folders made for it are opened without following a symbolic link, each from
// the folder above it, so a link planted in their place is never followed. Refused, with nothing
// changed: a link or anything else that is not a folder in the way, a folder that belongs to
// another account, a path that is not absolute or has "." or ".." in it. Nothing below the folder
// is changed: whatever lies there is out of other accounts' reach once the folder is closed.
[[nodiscard]] VoidResult make_private_folder(const std::filesystem::path& folder);

// make_private_folder for each folder in turn, up to the first that is refused (the error).
[[nodiscard]] VoidResult make_private_folders(std::initializer_list<std::filesystem::path> folders);

}  // namespace qorva::platform::gtk
