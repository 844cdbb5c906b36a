// Semantic versions (SemVer 2.0.0): strict parsing, canonical printing and precedence.
//
// Pure functions on plain values; safe to call from any thread. Nothing here throws.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qorva::text {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after '-', in order
  std::vector<std::string> build;        // dot-separated identifiers after '+', in order

  // Field-by-field equality (build metadata included); use compare_precedence for ordering.
  friend bool operator==(const Version&, const Version&) = default;
};

// Parses `text` as a SemVer 2.0.0 version. The whole text must be the version: no "v" prefix,
// no surrounding white space. Numeric parts and numeric pre-release identifiers have no leading
// zeros, identifiers are non-empty and made of [0-9A-Za-z-], and the three numeric parts must fit
// in 64 bits. The error text says what is wrong.
[[nodiscard]] std::expected<Version, std::string> parse_or_print_version(std::string_view text);

// The canonical text of `v`: "1.0.0", "1.0.0-rc.1+build.5".
std::string to_string(const Version& v);

// SemVer precedence: build metadata is ignored; numeric pre-release identifiers compare
// numerically and below alphanumeric ones, which compare in ASCII order; a longer list of
// pre-release identifiers wins when all the preceding ones are equal; a pre-release is lower
// than the release of the same major.minor.patch.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

}  // namespace qorva::text
