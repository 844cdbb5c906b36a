// Folders of the user's alone, for the web data: WebKit keeps the sign-in cookies of the product
// and of the web mail in the pane there, so no other account on the machine may read them.
#pragma once

#include <filesystem>
#include <system_error>

namespace qorva::platform::gtk {

// Makes `folder` a folder that only its owner can enter or list: mode exactly 0700. A missing
// folder is created, together with any missing folder above it (each 0700); one that exists with
// another mode, as an earlier version left it, is changed to 0700 and keeps its contents. Folders
// above it that exist are left as they are, and a symbolic link is followed. Nothing below the
// folder is changed: whatever lies there is out of other accounts' reach once the folder is closed.
// An error when something that is not a folder is in the way, or a folder cannot be made or
// changed.
std::error_code make_private_folder(const std::filesystem::path& folder);

}  // namespace qorva::platform::gtk
