// The query readers that the navigation policy reads page requests with.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "main/query.hpp"
#include "platform/url/url.hpp"

namespace qorva {
namespace {

url::Url with_query(const std::string& query) {
  auto parsed = url::parse_url("https://app.example/__app/x?" + query);
  EXPECT_TRUE(parsed.has_value()) << query;
  return parsed.value_or(url::Url{});
}

TEST(QueryValue, FirstDecodedPairWins) {
  struct Case {
    std::string query;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"op=hide", "hide"},
      {"op=hide&op=show", "hide"},
      {"o%70=hide", "hide"},                   // the key matches after decoding
      {"o+p=hide&op=x", "x"},                  // "+" in a key is a space
      {"&&op=a+b%20c", "a b c"},               // empty pieces skipped, "+" and %20 are spaces
      {"op", ""},                              // no "=": empty value
      {"op=&op=x", ""},                        // an empty first value still wins
      {"op=a=b", "a=b"},                       // split at the first "="
      {"OP=hide", std::nullopt},               // keys are case-sensitive
      {"opx=hide", std::nullopt},
      {"op=%FF", "\xEF\xBF\xBD"},              // invalid UTF-8 becomes U+FFFD
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(get_query_value(with_query(c.query), "op"), c.expected) << c.query;

  auto no_query = url::parse_url("https://app.example/__app/x#op=hide");
  ASSERT_TRUE(no_query);
  EXPECT_EQ(get_query_value(*no_query, "op"), std::nullopt);  // the fragment is not the query
}

TEST(QueryNumber, UnsignedDecimalCapped) {
  struct Case {
    std::string query;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"n=300", 240},
      {"n=240", 240},
      {"n=%2B15", 15},  // "+" sent as an escape
      {"n=+15", 0},     // a raw "+" decodes to a space
      {"n=007", 7},
      {"n=0", 0},
      {"n=-5", 0},
      {"n=", 0},
      {"", 0},
      {"n=%2B", 0},     // a sign alone
      {"n=1%202", 0},
      {"n=12a", 0},
      {"n=1.5", 0},
      {"n=%EF%BC%91", 0},  // a full-width digit is not an ASCII digit
      {"n=18446744073709551615", 240},  // the largest 64-bit value fits
      {"n=18446744073709551616", 0},    // one more does not
      {"n=123456789012345678901", 0},   // 21 digits
  };
  for (const auto& c : cases) EXPECT_EQ(get_query_number(with_query(c.query), "n", 240), c.expected) << c.query;
  EXPECT_EQ(get_query_number(with_query("n=18446744073709551615"), "n", UINT64_MAX), UINT64_MAX);
}

TEST(QueryCoordinate, DecimalFloatInRange) {
  struct Case {
    std::string value;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"0", 0.0},
      {"800", 800.0},
      {"1e3", 1000.0},
      {"1E3", 1000.0},
      {"2.5e%2B2", 250.0},
      {"2.5e+2", std::nullopt},  // a raw "+" decodes to a space
      {"25e-1", 2.5},
      {"19999.5", 19999.5},
      {"19999.999999", 19999.999999},
      {".5", 0.5},
      {"5.", 5.0},
      {"%2B5", 5.0},    // "+" sent as an escape
      {"-0", 0.0},      // negative zero is >= 0
      {"-0.0e5", 0.0},
      {"1e-400", 0.0},  // underflows to zero
      {"-1e-400", 0.0},
      {"20000", std::nullopt},
      {"2e4", std::nullopt},
      {"1e400", std::nullopt},  // overflows to infinity
      {"-1", std::nullopt},
      {"-1e-3", std::nullopt},
      {"inf", std::nullopt},
      {"Infinity", std::nullopt},
      {"-inf", std::nullopt},
      {"NaN", std::nullopt},
      {"nan", std::nullopt},
      {"", std::nullopt},
      {"+5", std::nullopt},     // a raw "+" decodes to a space
      {"5%20", std::nullopt},   // white space anywhere
      {"%205", std::nullopt},
      {"%095", std::nullopt},   // tab
      {"0x10", std::nullopt},   // no hex
      {"1e", std::nullopt},
      {"1e%2B", std::nullopt},
      {".", std::nullopt},
      {"%2B", std::nullopt},
      {"-", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1,5", std::nullopt},
      {"12px", std::nullopt},
      {"%2B%2B5", std::nullopt},
      {"%EF%BC%95", std::nullopt},  // full-width digit
  };
  for (const auto& c : cases) {
    const auto got = get_query_coordinate(with_query("x=" + c.value), "x");
    EXPECT_EQ(got, c.expected) << c.value;
  }
  EXPECT_EQ(get_query_coordinate(with_query("y=5"), "x"), std::nullopt);
  EXPECT_EQ(get_query_coordinate(with_query("x=7&x=-1"), "x"), 7.0);

  // Negative zero is passed on as it is.
  const auto negative_zero = get_query_coordinate(with_query("x=-0"), "x");
  ASSERT_TRUE(negative_zero);
  EXPECT_TRUE(std::signbit(*negative_zero));
}

}  // namespace
}  // namespace qorva
