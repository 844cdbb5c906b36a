#include "platform/text/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qorva::text::compare_precedence;
using qorva::text::parse_or_print_version;
using qorva::text::to_string;
using qorva::text::Version;

Version parse(const std::string& text) {
  auto v = parse_or_print_version(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error());
  return v.value_or(Version{});
}

TEST(SemverTest, ParsesFieldsAndPrintsCanonicalText) {
  const Version v = parse("1.0.0-rc.1+build.5");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 0u);
  EXPECT_EQ(v.patch, 0u);
  EXPECT_EQ(v.pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v.build, (std::vector<std::string>{"build", "5"}));

  for (const char* text : {"0.7.0", "1.0.0-rc.1+build.5", "0.0.0", "10.20.30",
                           "1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay",
                           "1.0.0+0.build.1-rc.10000aaa-kk-0.1", "1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
                           "18446744073709551615.0.0", "1.0.0-0A.is.legal", "1.1.2+meta-valid"}) {
    EXPECT_EQ(to_string(parse(text)), text);
  }
}

TEST(SemverTest, RefusesInvalidTexts) {
  for (const char* text :
       {"", "01.0.0", "1.01.0", "1.0.01", "1.0", "1", "1.0.0.0", "1.0.0-", "1.0.0-01",
        "1.0.0-alpha..1", "1.0.0-alpha.", "v1.0.0", " 1.0.0", "1.0.0 ", "1.0.0+", "1.0.0+a..b",
        "1.0.0+a+b", "1.0.0-al_pha", "1.0.0-é", "-1.0.0", "+1.0.0", "1.-1.0", "a.b.c",
        "18446744073709551616.0.0", "1.99999999999999999999999.0"}) {
    EXPECT_FALSE(parse_or_print_version(text).has_value()) << '"' << text << '"';
  }
  EXPECT_FALSE(parse_or_print_version(std::string_view("1.0.0\0", 6)).has_value());
  EXPECT_FALSE(parse_or_print_version(std::string_view("1.0.0-a\0", 8)).has_value());
  // The error says what is wrong.
  EXPECT_NE(parse_or_print_version("01.0.0").error().find("leading zero"), std::string::npos);
  EXPECT_NE(parse_or_print_version("99999999999999999999.0.0").error().find("too large"),
            std::string::npos);
}

TEST(SemverTest, PrecedenceFollowsTheStandardChain) {
  const std::vector<std::string> chain = {
      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
      "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",            "1.0.1",      "1.1.0-0",
      "1.1.0",        "2.0.0",         "2.1.0",            "2.1.1",      "10.0.0"};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    for (std::size_t j = 0; j < chain.size(); ++j) {
      EXPECT_EQ(compare_precedence(parse(chain[i]), parse(chain[j])), i <=> j)
          << chain[i] << " vs " << chain[j];
    }
  }
}

TEST(SemverTest, PrecedenceDetails) {
  const auto cmp = [](const char* a, const char* b) { return compare_precedence(parse(a), parse(b)); };
  // Build metadata is ignored.
  EXPECT_EQ(cmp("1.0.0+build.1", "1.0.0+build.2"), std::strong_ordering::equal);
  EXPECT_EQ(cmp("1.0.0-rc.1+a", "1.0.0-rc.1"), std::strong_ordering::equal);
  // Numeric identifiers compare as numbers, also beyond 64 bits, and below alphanumeric ones.
  EXPECT_EQ(cmp("1.0.0-2", "1.0.0-10"), std::strong_ordering::less);
  EXPECT_EQ(cmp("1.0.0-99999999999999999999999", "1.0.0-100000000000000000000000"),
            std::strong_ordering::less);
  EXPECT_EQ(cmp("1.0.0-999", "1.0.0-a"), std::strong_ordering::less);
  EXPECT_EQ(cmp("1.0.0-1a", "1.0.0-1"), std::strong_ordering::greater);
  // Alphanumeric identifiers compare in ASCII order.
  EXPECT_EQ(cmp("1.0.0-Z", "1.0.0-a"), std::strong_ordering::less);
  EXPECT_EQ(cmp("1.0.0--", "1.0.0-0a"), std::strong_ordering::less);
  // Numeric parts compare as numbers, not text.
  EXPECT_EQ(cmp("0.10.0", "0.9.0"), std::strong_ordering::greater);
  EXPECT_EQ(cmp("18446744073709551615.0.0", "18446744073709551614.9.9"),
            std::strong_ordering::greater);
}

}  // namespace
