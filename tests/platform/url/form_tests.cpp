#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/url/url.hpp"

namespace qorva::url {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(FormDecoding, SplitsAndDecodesPairs) {
  const std::pair<const char*, Pairs> cases[] = {
      {"", {}},
      {"&&&", {}},
      {"a=b&&c=d&", {{"a", "b"}, {"c", "d"}}},
      {"a", {{"a", ""}}},
      {"=x", {{"", "x"}}},
      {"=", {{"", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"plus=%2B&raw=+", {{"plus", "+"}, {"raw", " "}}},
      {"a=%2", {{"a", "%2"}}},
      {"a=%zz%4", {{"a", "%zz%4"}}},
      {"%61=%62", {{"a", "b"}}},
      {"e=%C3%A9", {{"e", "\xC3\xA9"}}},
      {"amp=%26&eq=%3D", {{"amp", "&"}, {"eq", "="}}},
      {"dup=1&dup=2", {{"dup", "1"}, {"dup", "2"}}},
      {"nul=%00", {{"nul", std::string(1, '\0')}}},
  };
  for (const auto& [query, expected] : cases) {
    EXPECT_EQ(iterate_query_pairs(query), expected) << query;
  }
}

TEST(FormDecoding, IllFormedUtf8BecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<const char*, std::string> cases[] = {
      {"v=%FF", fffd},
      {"v=%C3", fffd},
      {"v=%C3x", fffd + "x"},
      {"v=%E2%82", fffd},                      // truncated sequence: one replacement
      {"v=%ED%A0%80", fffd + fffd + fffd},     // an encoded surrogate
      {"v=%F0%80%80%80", fffd + fffd + fffd + fffd},  // overlong
      {"v=%C0%AF", fffd + fffd},
      {"v=%EF%BB%BFx", "\xEF\xBB\xBFx"},       // a BOM is kept
      {"v=\xE2\x82\xAC", "\xE2\x82\xAC"},      // raw UTF-8 passes
      {"v=\xFF", fffd},
  };
  for (const auto& [query, value] : cases) {
    const Pairs pairs = iterate_query_pairs(query);
    ASSERT_EQ(pairs.size(), 1u) << query;
    EXPECT_EQ(pairs[0].second, value) << query;
  }
}

TEST(FormEncoding, KeepsOnlyTheUnreservedSet) {
  EXPECT_EQ(form_urlencode(""), "");
  EXPECT_EQ(form_urlencode("azAZ09*-._"), "azAZ09*-._");
  EXPECT_EQ(form_urlencode("a b"), "a+b");
  EXPECT_EQ(form_urlencode("~!'()+&=%#/:?"), "%7E%21%27%28%29%2B%26%3D%25%23%2F%3A%3F");
  EXPECT_EQ(form_urlencode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(form_urlencode(std::string("\0\x7F\xFF", 3)), "%00%7F%FF");
  EXPECT_EQ(form_urlencode("https://a/b?c=d#e"), "https%3A%2F%2Fa%2Fb%3Fc%3Dd%23e");
}

TEST(FormEncoding, RoundTripsEveryByteThroughTheDecoder) {
  std::string all;
  for (int c = 0; c < 128; ++c) all.push_back(static_cast<char>(c));
  all += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const Pairs pairs = iterate_query_pairs(form_urlencode(all) + "=" + form_urlencode(all));
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, all);
  EXPECT_EQ(pairs[0].second, all);
}

TEST(AppendQueryPairs, CreatesThenJoinsTheQuery) {
  auto url = parse_url("https://app.example/app/");
  ASSERT_TRUE(url.has_value());
  append_query_pairs(*url, "invite", "ab12");
  EXPECT_EQ(url->href(), "https://app.example/app/?invite=ab12");
  append_query_pairs(*url, "join", "Code 7");
  EXPECT_EQ(url->href(), "https://app.example/app/?invite=ab12&join=Code+7");
  EXPECT_EQ(read_url_parts(*url).query, "invite=ab12&join=Code+7");
  EXPECT_EQ(read_url_parts(*url).path, "/app/");

  auto empty_query = parse_url("https://h/p?");
  ASSERT_TRUE(empty_query.has_value());
  append_query_pairs(*empty_query, "a", "b");
  EXPECT_EQ(empty_query->href(), "https://h/p?a=b");
}

TEST(AppendQueryPairs, CarriesAFragmentInsideTheValue) {
  auto signin = parse_url("https://accounts.example/ServiceLogin?service=mail");
  ASSERT_TRUE(signin.has_value());
  append_query_pairs(*signin, "continue", "https://a/b?c=d#e");
  EXPECT_EQ(signin->href(),
            "https://accounts.example/ServiceLogin?service=mail&continue="
            "https%3A%2F%2Fa%2Fb%3Fc%3Dd%23e");
  const UrlParts p = read_url_parts(*signin);
  EXPECT_FALSE(p.fragment.has_value());
  const Pairs pairs = iterate_query_pairs(*p.query);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"continue", "https://a/b?c=d#e"}));
  // The result is a stable serialization.
  EXPECT_EQ(parse_url(signin->href())->href(), signin->href());
}

TEST(AppendQueryPairs, KeepsAnExistingFragmentLast) {
  auto url = parse_url("sc://h/p#frag");
  ASSERT_TRUE(url.has_value());
  append_query_pairs(*url, "k", "v&w");
  EXPECT_EQ(url->href(), "sc://h/p?k=v%26w#frag");
  EXPECT_EQ(read_url_parts(*url).query, "k=v%26w");
  EXPECT_EQ(read_url_parts(*url).fragment, "frag");
  append_query_pairs(*url, "", "");
  EXPECT_EQ(url->href(), "sc://h/p?k=v%26w&=#frag");
}

TEST(SetUrlFragment, SetsReplacesAndRemoves) {
  auto url = parse_url("https://app.example/app/?n=1");
  ASSERT_TRUE(url.has_value());
  set_url_fragment(*url, "");
  EXPECT_EQ(url->href(), "https://app.example/app/?n=1#");
  EXPECT_EQ(read_url_parts(*url).fragment, "");
  set_url_fragment(*url, "a b\"<>`#%41\xC3\xA9");
  EXPECT_EQ(url->href(), "https://app.example/app/?n=1#a%20b%22%3C%3E%60#%41%C3%A9");
  EXPECT_EQ(parse_url(url->href())->href(), url->href());
  set_url_fragment(*url, std::nullopt);
  EXPECT_EQ(url->href(), "https://app.example/app/?n=1");
  EXPECT_FALSE(read_url_parts(*url).fragment.has_value());
  EXPECT_EQ(read_url_parts(*url).query, "n=1");

  // A fragment read from one URL carries over unchanged.
  auto link = parse_url("qorva://auth?n=1#tok%20en~");
  ASSERT_TRUE(link.has_value());
  set_url_fragment(*url, read_url_parts(*link).fragment);
  EXPECT_EQ(url->href(), "https://app.example/app/?n=1#tok%20en~");
  set_url_fragment(*url, std::string_view("\xFF", 1));
  EXPECT_EQ(url->href(), "https://app.example/app/?n=1#%EF%BF%BD");
}

}  // namespace
}  // namespace qorva::url
