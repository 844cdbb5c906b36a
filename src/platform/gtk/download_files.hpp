// The files of one download in the user's Downloads folder. WebKit writes the download into a
// temporary file that is made here (exclusively: never an existing file), and the finished file
// takes its final name without replacing anything; so a download never truncates, replaces or
// deletes a file that it did not make.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.hpp"

namespace qorva::platform::gtk {

// The folder that downloads go to: the XDG Downloads folder, or, when none is set (or it is the
// home folder itself, which is how a disabled one reads), "Downloads" in the home folder. The
// folder is made when missing (its parent must exist); never the home folder itself.
Result<std::filesystem::path> downloads_folder();

// A new, empty, hidden file in `folder`, made exclusively (O_EXCL): its path.
Result<std::filesystem::path> make_download_file(const std::filesystem::path& folder);

// Gives the finished temporary file `temp` (in `folder`) the name `name`, or the first of
// "name (1)", "name (2)", ... that no file has, without replacing any file: the final path.
Result<std::filesystem::path> keep_download_file(const std::filesystem::path& folder,
                                                 const std::filesystem::path& temp, const std::string& name);

}  // namespace qorva::platform::gtk
