#include "platform/text/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qorva::text {
namespace {

std::vector<std::string> hrefs(const std::vector<qorva::url::Url>& urls) {
  std::vector<std::string> out;
  for (const auto& url : urls) out.push_back(std::string(url.href()));
  return out;
}

TEST(ParseJsonUrlList, ReadsArraysOfAbsoluteUrlsInOrder) {
  const struct {
    std::string_view payload;
    std::vector<std::string> expected;
  } cases[] = {
      {"[]", {}},
      {" \t\r\n[ \n] \r\n\t ", {}},
      {R"(["qorva://join?code=AB12"])", {"qorva://join?code=AB12"}},
      {" [ \"velmarins://auth?n=1#f\" ,\n\t\"qorva://join\" ] \n",
       {"velmarins://auth?n=1#f", "qorva://join"}},
      {R"(["https://example.com/a", "mailto:someone@example.com"])",
       {"https://example.com/a", "mailto:someone@example.com"}},
      {R"(["qorva://join\u003Fcode=AB12\/x"])", {"qorva://join?code=AB12/x"}},  // escapes decoded
  };
  for (const auto& c : cases) {
    const auto urls = parse_json_url_list(c.payload);
    ASSERT_TRUE(urls.has_value()) << c.payload << ": " << urls.error();
    EXPECT_EQ(hrefs(*urls), c.expected) << c.payload;
  }
}

TEST(ParseJsonUrlList, RefusesTheWholePayloadForAnyDefect) {
  using namespace std::string_view_literals;
  const std::string_view cases[] = {
      // not JSON, or not an array
      std::string_view{}, "", "   ", "not json", "[", R"(["qorva://join")", "{}",
      R"({"a": "qorva://join"})", "42", "null", R"("qorva://join")",
      // elements that are not strings
      "[1]", "[null]", "[true]", "[{}]", R"([["qorva://join"]])", R"(["qorva://join", 1])",
      // strings that are not absolute URLs; one bad link drops the good ones
      R"(["foo/bar"])", R"([""])", R"(["qorva://join", "foo/bar"])",
      // anything but JSON white space after the array
      R"(["qorva://join"] x)", R"(["qorva://join"][])", R"(["qorva://join"],)",
      "[\"qorva://join\"]\f", "[\"qorva://join\"]\u00A0", "[\"qorva://join\"]\0"sv,
      "[\"qorva://join\"]\0garbage"sv, "\0[\"qorva://join\"]"sv,
      // extensions RFC 8259 does not have
      "\xEF\xBB\xBF[\"qorva://join\"]", R"(/* c */ ["qorva://join"])", R"(["qorva://join"] // c)",
      R"(["qorva://join",])", "['qorva://join']", "[\"qorva://join\"\"qorva://auth\"]",
      // broken strings: raw control character, lone surrogate escapes, ill-formed UTF-8
      "[\"qorva://join#\x01\"]", R"(["qorva://join#\ud800"])", R"(["qorva://join#\udc00x"])",
      R"(["qorva://join#\ud800\u0041"])", R"(["qorva://join#\x41"])",
      "[\"qorva://join#\xFF\"]", "[\"qorva://join#\xC0\xAF\"]", "[\"qorva://join#\xED\xA0\x80\"]",
      "[\"qorva://join#\xE2\x82\"]",
  };
  for (const auto payload : cases) {
    const auto urls = parse_json_url_list(payload);
    EXPECT_FALSE(urls.has_value()) << testing::PrintToString(payload);
    if (!urls) {
      EXPECT_FALSE(urls.error().empty());
    }
  }
}

TEST(ParseJsonUrlList, AcceptsSurrogatePairsAndNonAsciiText) {
  const auto urls = parse_json_url_list(R"(["qorva://join#\ud83d\ude00", "qorva://join#é"])");
  ASSERT_TRUE(urls.has_value()) << urls.error();
  EXPECT_EQ(urls->size(), 2u);
}

TEST(ParseJsonUrlList, DeepNestingIsRefusedWithoutRecursion) {
  const std::string open(100000, '[');
  EXPECT_FALSE(parse_json_url_list(open).has_value());
  EXPECT_FALSE(parse_json_url_list(open + std::string(100000, ']')).has_value());
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_FALSE(parse_json_url_list(objects).has_value());
}

TEST(ParseJsonUrlList, ReadsLongLists) {
  std::string payload = "[";
  for (int i = 0; i < 5000; ++i) {
    payload += (i ? "," : "") + std::string("\"qorva://join?code=") + std::to_string(i) + "\"";
  }
  payload += "]";
  const auto urls = parse_json_url_list(payload);
  ASSERT_TRUE(urls.has_value()) << urls.error();
  ASSERT_EQ(urls->size(), 5000u);
  EXPECT_EQ(hrefs(*urls).back(), "qorva://join?code=4999");
}

TEST(JsonConfigValues, BuildsNestedPluginSettings) {
  PluginSettings settings;
  const auto schemes = json_array({json_string("qorva"), json_string("velmarins")});
  insert_plugin_settings(
      settings, "deep-link",
      build_json_config_values({{"desktop", build_json_config_values({{"schemes", schemes}})}}));
  insert_plugin_settings(
      settings, "updater",
      build_json_config_values(
          {{"endpoints", json_array({json_string("https://h/download/latest.json")})},
           {"pubkey", json_string("a2V5")},
           {"windows", build_json_config_values({{"installMode", json_string("passive")}})}}));

  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings.at("deep-link").dump(), R"({"desktop":{"schemes":["qorva","velmarins"]}})");
  EXPECT_EQ(settings.at("updater"),
            nlohmann::json::parse(R"({"endpoints": ["https://h/download/latest.json"],
                                      "pubkey": "a2V5",
                                      "windows": {"installMode": "passive"}})"));
  EXPECT_EQ(build_json_config_values({{"url", json_string("mailto:*")}}).dump(),
            R"({"url":"mailto:*"})");
  EXPECT_EQ(json_array({}).dump(), "[]");
  EXPECT_EQ(build_json_config_values({}).dump(), "{}");
}

TEST(JsonConfigValues, RepeatedNamesKeepTheLaterValue) {
  EXPECT_EQ(build_json_config_values({{"a", json_string("1")}, {"a", json_string("2")}}).dump(),
            R"({"a":"2"})");
  PluginSettings settings;
  insert_plugin_settings(settings, "updater", json_string("first"));
  insert_plugin_settings(settings, "updater", json_string("second"));
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings.at("updater"), json_string("second"));
}

}  // namespace
}  // namespace qorva::text
