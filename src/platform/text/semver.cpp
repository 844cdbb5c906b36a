/*
 * Parses SemVer text into a Version, prints a Version back as canonical text, and ranks two
 * versions. Parsing splits the text at the first "+" into build metadata, then splits the
 * remainder at the first "-" into the pre-release, then splits the core at dots. parse_number
 * checks each numeric part and parse_identifiers checks each dotted list, and each returns the
 * first problem it finds as an error text. compare_precedence ranks by the three numbers and then
 * by pre-release identifiers through compare_identifier, and never looks at build metadata.
 */
#include "platform/text/semver.hpp"

#include <algorithm>
#include <limits>

namespace qorva::text {
namespace {

// These are plain ASCII range checks, independent of the current locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// An empty view counts as all digits, so parse_number and parse_identifiers refuse empty parts
// before they call it.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

std::string quoted(std::string_view s) {
  std::string out = "\"";
  out.append(s);
  out.push_back('"');
  return out;
}

// One of major, minor, patch: digits only, no leading zero, fits in 64 bits.
[[nodiscard]] std::expected<std::uint64_t, std::string> parse_number(std::string_view part, const char* what) {
  if (part.empty()) return std::unexpected(std::string(what) + " version is empty");
  if (!all_digits(part)) {
    return std::unexpected(std::string(what) + " version " + quoted(part) + " is not a number");
  }
  // A lone "0" is valid, while "01" is refused.
  if (part.size() > 1 && part.front() == '0') {
    return std::unexpected(std::string(what) + " version " + quoted(part) + " has a leading zero");
  }
  std::uint64_t value = 0;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  for (char c : part) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // This tests value * 10 + digit <= max without overflowing. With max = 18446744073709551615,
    // "18446744073709551615" passes because value 1844674407370955161 equals (max - 5) / 10.
    // "18446744073709551616" fails at its last digit, because the same value exceeds (max - 6) /
    // 10 = 1844674407370955160.
    if (value > (max - digit) / 10) {
      return std::unexpected(std::string(what) + " version " + quoted(part) + " is too large");
    }
    value = value * 10 + digit;
  }
  return value;
}

// The dot-separated identifiers of a pre-release or build part.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view part,
                                                                                     bool pre_release) {
  const char* what = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (true) {
    // A leading, trailing or doubled dot yields an empty identifier and is refused. So is an empty
    // part, as in "1.0.0-" or "1.0.0+", where the first find gives npos and the whole empty view
    // becomes the identifier.
    const std::size_t dot = part.find('.', start);
    const std::string_view id =
        part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return std::unexpected(std::string(what) + " has an empty identifier");
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return std::unexpected(std::string(what) + " identifier " + quoted(id) +
                             " holds a character other than [0-9A-Za-z-]");
    }
    // Leading zeros are refused only in numeric pre-release identifiers: "-01" fails, but "-0a"
    // passes, and so does build metadata "+01".
    if (pre_release && id.size() > 1 && id.front() == '0' && all_digits(id)) {
      return std::unexpected(std::string(what) + " identifier " + quoted(id) +
                             " has a leading zero");
    }
    ids.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return ids;
}

void append_joined(std::string& out, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) out.push_back('.');
    out += ids[i];
  }
}

// Numeric identifiers have no leading zeros, so a longer one is larger; equal lengths compare
// digit by digit. This holds for identifiers of any length.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a);
  const bool b_num = all_digits(b);
  if (a_num && b_num) {
    // "9" ranks below "10" by length alone, with no conversion to a number that could overflow.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below any alphanumeric one, so "1" < "alpha"; two alphanumeric
  // identifiers compare byte by byte.
  if (a_num) return std::strong_ordering::less;
  if (b_num) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

// The "+" is found before the "-", so a "-" inside build metadata stays there, while the first "-"
// before the "+" starts the pre-release. For example, "1.0.0-rc-1+b-2" gives the core "1.0.0", the
// pre-release ["rc-1"] and the build ["b-2"].
std::expected<Version, std::string> parse_or_print_version(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("the version text is empty"));

  std::string_view rest = text;
  std::string_view build_part;
  bool has_build = false;
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    build_part = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  std::string_view pre_part;
  bool has_pre = false;
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre_part = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }

  std::string_view parts[3];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = rest.find('.', start);
    if (count == 3) {
      return std::unexpected("\"" + std::string(text) +
                             "\" has more than three numeric parts");
    }
    parts[count++] =
        rest.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count != 3) {
    return std::unexpected("\"" + std::string(text) +
                           "\" is not of the form MAJOR.MINOR.PATCH");
  }

  Version v;
  const char* names[3] = {"major", "minor", "patch"};
  // Pointers to the fields let one loop parse all three numbers, with each number's name available
  // for the error text.
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = parse_number(parts[i], names[i]);
    if (!n) return std::unexpected(std::move(n.error()));
    *fields[i] = *n;
  }
  // Errors are reported in text order: the numbers first, then the pre-release, then the build
  // metadata.
  if (has_pre) {
    auto ids = parse_identifiers(pre_part, true);
    if (!ids) return std::unexpected(std::move(ids.error()));
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_part, false);
    if (!ids) return std::unexpected(std::move(ids.error()));
    v.build = std::move(*ids);
  }
  return v;
}

// Numbers print in decimal without leading zeros, and an empty list prints no "-" or "+". Since
// parsing keeps identifiers verbatim, printing a parsed version reproduces its text.
std::string to_string(const Version& v) {
  std::string out = std::to_string(v.major) + '.' + std::to_string(v.minor) + '.' +
                    std::to_string(v.patch);
  if (!v.pre_release.empty()) {
    out.push_back('-');
    append_joined(out, v.pre_release);
  }
  if (!v.build.empty()) {
    out.push_back('+');
    append_joined(out, v.build);
  }
  return out;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // When every shared identifier is equal, the longer list wins, so 1.0.0-alpha < 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace qorva::text
