// The names that a downloaded file is saved under. A server suggests the name (from
// Content-Disposition or the URL), so it is read as hostile: what comes out is one plain file
// name, never a path, a hidden file or a name too long for the file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qorva::platform {

// The longest name, in bytes, that safe_download_name gives; a numbered name adds at most
// kMaxNumberSuffix bytes, and both stay within the 255 bytes of a file name on Linux.
inline constexpr std::size_t kMaxDownloadName = 200;
inline constexpr std::size_t kMaxNumberSuffix = 12;

// The name a suggested one is saved under, well-formed UTF-8 of at most kMaxDownloadName bytes:
// path separators, control characters and the invisible characters that reorder or hide text
// become "_"; white space at either end and dots at the start (a hidden file) are dropped; an
// over-long name loses the end of its stem and keeps a short extension. Nothing left (or "..")
// gives "download".
std::string safe_download_name(std::string_view suggested);

// The n-th other name for `name` (n ≥ 1) when a file of that name exists, as browsers number
// them: "report.pdf" → "report (1).pdf", "data.tar.gz" → "data (1).tar.gz", "README" →
// "README (1)". n = 0 gives the name itself.
std::string numbered_download_name(std::string_view name, unsigned n);

}  // namespace qorva::platform
