// Removal of a directory tree that must not hold up the caller.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qorva::platform::gtk {

// Removes `path` with everything below it. The tree is first renamed aside within its parent
// folder (one cheap step, after which nothing can find it under its old name) and then deleted
// on a background thread of low CPU and I/O priority, together with any tree that an earlier
// run renamed aside under the same name and did not finish deleting. When renaming is not
// possible the tree is deleted in place, on the background thread too. An error when `path` does
// not exist or cannot be renamed or removed at once; errors of the background deletion are not
// reported.
std::error_code remove_tree_in_background(const std::filesystem::path& path);

// remove_tree_in_background with the name to park the tree under given: a name that is taken by
// a folder that is not empty makes the rename fail.
std::error_code remove_tree_parking_as(const std::filesystem::path& path, const std::filesystem::path& parked);

// The prefix of the names under which trees are parked while they are deleted.
std::string parked_name_prefix(const std::string& name);

}  // namespace qorva::platform::gtk
