#include "main/query.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace qorva {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal exponent of the leading significant digit of a number written as
// <int digits>[.<fraction digits>] times 10^exponent, for telling an overflow from an underflow.
// `mantissa` holds digits and at most one '.', and has at least one nonzero digit.
long long leading_digit_magnitude(std::string_view mantissa, long long exponent) {
  const std::size_t point = mantissa.find('.');
  const long long int_digits = static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
  long long position = 0;  // index of the first nonzero digit among all digits
  for (char c : mantissa) {
    if (c == '.') continue;
    if (c != '0') break;
    ++position;
  }
  return int_digits - 1 - position + exponent;
}

}  // namespace

std::optional<std::string> get_query_value(const url::Url& url, std::string_view key) {
  const auto query = url::read_url_parts(url).query;
  if (!query) return std::nullopt;
  for (auto& [name, value] : url::iterate_query_pairs(*query)) {
    if (name == key) return std::move(value);
  }
  return std::nullopt;
}

std::uint64_t get_query_number(const url::Url& url, std::string_view key, std::uint64_t cap) {
  const auto value = get_query_value(url, key);
  if (!value) return 0;
  std::string_view text = *value;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t number = 0;
  for (char c : text) {
    if (!is_digit(c)) return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    number = number * 10 + digit;
  }
  return number < cap ? number : cap;
}

std::optional<double> parse_pane_coordinate(std::string_view text) {
  // The grammar: [+-] digits [. digits] or [+-] . digits, then [eE [+-] digits]. The words inf,
  // infinity and nan also belong to it, but never give a finite value, so they fall out below
  // together with everything else that is not a number.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t mantissa_start = i;
  std::size_t digits = 0;
  bool nonzero = false;
  while (i < text.size() && is_digit(text[i])) {
    nonzero = nonzero || text[i] != '0';
    ++i, ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      nonzero = nonzero || text[i] != '0';
      ++i, ++digits;
    }
  }
  if (digits == 0) return std::nullopt;
  const std::string_view mantissa = text.substr(mantissa_start, i - mantissa_start);
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');  // saturates
      ++i, ++exponent_digits;
    }
    if (exponent_digits == 0) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  // from_chars takes no leading '+' and reads the rest exactly as validated above (it is not
  // affected by the process's locale, which the desktop toolkit sets).
  const std::string_view unsigned_text = text.substr(mantissa_start);
  double value = 0;
  const auto [end, ec] = std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: an overflow is infinite (and out of bounds); an underflow's
    // nearest double is zero.
    if (!nonzero || leading_digit_magnitude(mantissa, exponent) > 0) return std::nullopt;
    value = 0.0;
  } else if (ec != std::errc{} || end != unsigned_text.data() + unsigned_text.size()) {
    return std::nullopt;
  }
  if (negative) value = -value;
  if (!std::isfinite(value) || !(value >= 0.0) || !(value < PANE_COORD_LIMIT)) return std::nullopt;
  return value;
}

std::optional<double> get_query_coordinate(const url::Url& url, std::string_view key) {
  const auto value = get_query_value(url, key);
  if (!value) return std::nullopt;
  return parse_pane_coordinate(*value);
}

}  // namespace qorva
