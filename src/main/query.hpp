// Readers of a URL's query arguments, as the navigation policy reads a page's requests.
//
// The query is read as application/x-www-form-urlencoded pairs ("+" is a space, percent escapes
// are decoded, invalid UTF-8 becomes U+FFFD); for a repeated key the first pair wins, and keys
// are compared byte for byte after decoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace qorva {

// Exclusive upper bound of a pane coordinate.
inline constexpr double PANE_COORD_LIMIT = 20000.0;

// The decoded value of the first query pair whose decoded key is `key`; none when there is none.
std::optional<std::string> get_query_value(const url::Url& url, std::string_view key);

// The value of `key` read as an unsigned decimal number (an optional "+", then one or more ASCII
// digits and nothing else), capped at `cap`; 0 when absent, empty, invalid or beyond 64 bits.
std::uint64_t get_query_number(const url::Url& url, std::string_view key, std::uint64_t cap);

// The value of `key` read as a pane coordinate: a decimal floating-point number without white
// space that is finite and 0 <= value < PANE_COORD_LIMIT; none otherwise.
std::optional<double> get_query_coordinate(const url::Url& url, std::string_view key);

// The coordinate rule on a bare text (the part of get_query_coordinate after the lookup).
std::optional<double> parse_pane_coordinate(std::string_view text);

}  // namespace qorva
