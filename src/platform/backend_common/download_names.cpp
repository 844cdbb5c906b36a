#include "platform/backend_common/download_names.hpp"

#include "platform/text/unicode.hpp"

namespace qorva::platform {
namespace {

constexpr std::string_view kFallbackName = "download";
constexpr std::size_t kMaxKeptExtension = 16;  // bytes, dot included

// Characters that never reach a file name: separators, controls, and those that reorder or hide
// what a file manager shows ("cod.exe" shown as "exe.doc").
bool is_refused(char32_t cp) {
  if (cp == U'/' || cp == U'\\' || cp == text::kReplacementCharacter) return true;
  if (text::is_control_char(cp)) return true;
  if (cp == U'\u200B' || cp == U'\u200E' || cp == U'\u200F' || cp == U'\u061C' || cp == U'\uFEFF') return true;
  if (cp >= U'\u202A' && cp <= U'\u202E') return true;
  if (cp >= U'\u2066' && cp <= U'\u2069') return true;
  return false;
}

// The length of the longest start of `s` that is at most `limit` bytes and ends between code
// points (s is well-formed UTF-8).
std::size_t utf8_prefix(std::string_view s, std::size_t limit) {
  std::size_t end = 0;
  while (end < s.size()) {
    std::size_t next = end + text::decode_utf8(s.substr(end)).length;
    if (next > limit) break;
    end = next;
  }
  return end;
}

// Where the extension starts ("report.pdf" → 6, "data.tar.gz" → 4), or npos without one. A dot
// at the start is no extension's.
std::size_t extension_start(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string_view::npos;
  if (std::size_t inner = name.rfind('.', dot - 1);
      inner != std::string_view::npos && inner != 0 && name.substr(inner, dot - inner) == ".tar") {
    return inner;
  }
  return dot;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::string clean;
  while (!suggested.empty()) {
    auto [cp, length] = text::decode_utf8(suggested);
    suggested.remove_prefix(length);
    if (is_refused(cp)) {
      clean += '_';
    } else {
      text::append_utf8(clean, cp);
    }
  }
  // Dots and white space at the start (".bashrc", " .profile") and white space or dots at the
  // end ("name.pdf.") go, until neither end has any.
  std::string_view name = clean;
  for (;;) {
    std::string_view trimmed = text::trim_white_space(name);
    while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
    if (trimmed.size() == name.size()) break;
    name = trimmed;
  }
  if (name.empty()) return std::string(kFallbackName);
  if (name.size() <= kMaxDownloadName) return std::string(name);
  // Too long: the stem is cut (at a character's end), a short extension kept.
  std::string_view extension;
  if (std::size_t at = extension_start(name);
      at != std::string_view::npos && name.size() - at <= kMaxKeptExtension) {
    extension = name.substr(at);
  }
  std::string_view stem = name.substr(0, name.size() - extension.size());
  std::string out(stem.substr(0, utf8_prefix(stem, kMaxDownloadName - extension.size())));
  // The cut may leave white space or a dot at the end of the stem: "name .pdf" is harmless, but
  // an empty stem would leave a hidden file.
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  if (out.empty()) out = kFallbackName;
  out += extension;
  return out;
}

std::string numbered_download_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  std::size_t at = extension_start(name);
  std::string_view stem = at == std::string_view::npos ? name : name.substr(0, at);
  std::string_view extension = at == std::string_view::npos ? std::string_view{} : name.substr(at);
  std::string out(stem);
  out += " (" + std::to_string(n) + ")";
  out += extension;
  return out;
}

}  // namespace qorva::platform
