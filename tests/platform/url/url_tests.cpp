#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/url/url.hpp"

namespace qorva::url {
namespace {

using nlohmann::json;

std::string str(std::string_view v) { return std::string(v); }

// The fields of the WHATWG URL API, computed from the record.
json api_fields(const Url& url) {
  const UrlParts p = read_url_parts(url);
  const std::string hostname = p.host ? str(*p.host) : "";
  const std::string port = p.port ? std::to_string(*p.port) : "";
  return {
      {"href", str(p.text)},
      {"origin", url.origin()},
      {"protocol", str(p.scheme) + ":"},
      {"username", str(p.username)},
      {"password", str(p.password)},
      {"host", port.empty() ? hostname : hostname + ":" + port},
      {"hostname", hostname},
      {"port", port},
      {"pathname", str(p.path)},
      {"search", p.query && !p.query->empty() ? "?" + str(*p.query) : ""},
      {"hash", p.fragment && !p.fragment->empty() ? "#" + str(*p.fragment) : ""},
  };
}

TEST(UrlParser, MatchesTheCaseTable) {
  std::ifstream file(QORVA_URL_TESTDATA);
  ASSERT_TRUE(file) << QORVA_URL_TESTDATA;
  const json cases = json::parse(file);
  int checked = 0;
  for (const json& c : cases) {
    if (c.is_string()) continue;  // a section heading
    const std::string input = c.at("input");
    SCOPED_TRACE("input: " + c.at("input").dump() + " base: " + c.at("base").dump());
    std::optional<Url> base;
    if (!c.at("base").is_null()) {
      auto b = parse_url(c.at("base").get<std::string>());
      ASSERT_TRUE(b.has_value());
      base = *b;
    }
    auto url = parse_url(input, base ? &*base : nullptr);
    ++checked;
    if (c.contains("failure")) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value());
    const json got = api_fields(*url);
    for (const auto& [key, value] : got.items()) {
      EXPECT_EQ(value, c.at(key)) << "field " << key;
    }
    // The serialization parses back to itself.
    auto again = parse_url(url->href());
    ASSERT_TRUE(again.has_value()) << url->href();
    EXPECT_EQ(again->href(), url->href());
    EXPECT_EQ(api_fields(*again), got);
  }
  EXPECT_GT(checked, 250);
}

// Domains to ASCII, read through the hostname of an http URL; a null output means the URL
// does not parse.
TEST(UrlParser, DomainsMatchTheHostTable) {
  std::ifstream file(QORVA_HOST_TESTDATA);
  ASSERT_TRUE(file) << QORVA_HOST_TESTDATA;
  const json cases = json::parse(file);
  for (const json& c : cases) {
    if (c.is_string()) continue;  // a section heading
    const std::string input = c.at("input");
    SCOPED_TRACE("host: " + c.at("input").dump());
    auto url = parse_url("http://" + input + "/x");
    if (c.at("output").is_null()) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(read_url_parts(*url).host, c.at("output").get<std::string>());
  }
}

TEST(UrlParser, ComponentsDistinguishAbsentFromEmpty) {
  struct Case {
    const char* input;
    std::optional<std::string> host;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  };
  const Case cases[] = {
      {"file:///x", "", std::nullopt, std::nullopt},
      {"mailto:a@b", std::nullopt, std::nullopt, std::nullopt},
      {"sc:/p", std::nullopt, std::nullopt, std::nullopt},
      {"sc://", "", std::nullopt, std::nullopt},
      {"https://h/?", "h", "", std::nullopt},
      {"https://h/#", "h", std::nullopt, ""},
      {"https://h/?#", "h", "", ""},
      {"qorva://join?invite=1#", "join", "invite=1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_url(c.input);
    ASSERT_TRUE(url.has_value());
    const UrlParts p = read_url_parts(*url);
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.query, c.query);
    EXPECT_EQ(p.fragment, c.fragment);
    EXPECT_EQ(p.text, c.input);
  }
}

TEST(UrlParser, DeepLinkHostsKeepTheirCase) {
  auto url = parse_url("QORVA://Join?x");
  ASSERT_TRUE(url.has_value());
  const UrlParts p = read_url_parts(*url);
  EXPECT_EQ(p.scheme, "qorva");
  EXPECT_EQ(p.host, "Join");
  EXPECT_EQ(p.path, "");
  EXPECT_EQ(p.query, "x");
  EXPECT_FALSE(p.port.has_value());

  auto https = parse_url("HTTPS://App.Example:443/__app/mail?op=show");
  ASSERT_TRUE(https.has_value());
  EXPECT_EQ(read_url_parts(*https).host, "app.example");
  EXPECT_FALSE(read_url_parts(*https).port.has_value());
  EXPECT_EQ(https->href(), "https://app.example/__app/mail?op=show");
}

TEST(UrlParser, BlobInnerUrlIsReadFromThePath) {
  auto blob = parse_url("blob:https://App.Example/0b1e?q#f");
  ASSERT_TRUE(blob.has_value());
  EXPECT_TRUE(blob->has_opaque_path());
  const UrlParts p = read_url_parts(*blob);
  EXPECT_EQ(p.path, "https://App.Example/0b1e");
  EXPECT_FALSE(p.host.has_value());
  auto inner = parse_url(p.path);
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(read_url_parts(*inner).host, "app.example");
  EXPECT_EQ(blob->origin(), "https://app.example");

  // A credential-carrying inner URL does not move its host into the outer one.
  auto tricky = parse_url("blob:https://app.example@evil.example/x");
  ASSERT_TRUE(tricky.has_value());
  auto tricky_inner = parse_url(read_url_parts(*tricky).path);
  ASSERT_TRUE(tricky_inner.has_value());
  EXPECT_EQ(read_url_parts(*tricky_inner).host, "evil.example");
  EXPECT_EQ(tricky->origin(), "https://evil.example");
}

TEST(UrlParser, AboutBlankIsExact) {
  const std::pair<const char*, const char*> cases[] = {
      {"about:blank", "about:blank"},
      {"ABOUT:blank", "about:blank"},
      {" about:blank\t", "about:blank"},
      {"about:blank#", "about:blank#"},
      {"about:blank?", "about:blank?"},
      {"about:Blank", "about:Blank"},
      {"about:srcdoc", "about:srcdoc"},
  };
  for (const auto& [input, href] : cases) {
    auto url = parse_url(input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->href(), href);
  }
}

TEST(UrlParser, HostComparisonSeesThroughEncodings) {
  // All of these name the same host once normalised, which is what the navigation policy
  // compares.
  for (const char* input :
       {"https://app.example/", "https://APP.EXAMPLE/", "https://app%2Eexample/",
        "https://%61pp.example/", "https://ａｐｐ.example/", "https:\\\\app.example\\",
        "https://user:pw@app.example:443/", "https:app.example", "ht\ttps://app.exa\nmple/"}) {
    auto url = parse_url(input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(read_url_parts(*url).host, "app.example") << input;
    EXPECT_EQ(url->origin(), "https://app.example") << input;
  }
  // And these do not.
  for (const char* input : {"https://app.example.evil/", "https://app.example@evil/",
                            "https://evil/app.example", "https://evil\\@app.example/",
                            "https://evil#@app.example/", "https://evil?@app.example/"}) {
    auto url = parse_url(input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_NE(read_url_parts(*url).host, "app.example") << input;
  }
}

TEST(UrlParser, OpaqueOriginsAreNull) {
  for (const char* input : {"file:///x", "data:text/plain,x", "sc://host/", "blob:ftp://h/",
                            "blob:not a url", "about:blank", "mailto:a@b"}) {
    auto url = parse_url(input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->origin(), "null") << input;
  }
  auto ws = parse_url("wss://h:444/x");
  ASSERT_TRUE(ws.has_value());
  EXPECT_EQ(ws->origin(), "wss://h:444");
}

TEST(UrlParser, CopiesAreIndependent) {
  auto url = parse_url("https://h/p?a=1#f");
  ASSERT_TRUE(url.has_value());
  Url copy = *url;
  append_query_pairs(copy, "b", "2");
  set_url_fragment(copy, std::nullopt);
  EXPECT_EQ(url->href(), "https://h/p?a=1#f");
  EXPECT_EQ(copy.href(), "https://h/p?a=1&b=2");
  EXPECT_EQ(read_url_parts(*url).fragment, "f");
}

TEST(UrlParser, HostileInputFailsOrParsesQuickly) {
  // Each of these would take quadratic time or overflow in a careless parser.
  std::string dots = "http://h/";
  for (int i = 0; i < 100000; ++i) dots += "a/../";
  auto url = parse_url(dots);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "http://h/");

  std::string up = "http://h/";
  for (int i = 0; i < 100000; ++i) up += "%2e%2E/";
  ASSERT_TRUE(parse_url(up).has_value());

  EXPECT_FALSE(parse_url("http://[" + std::string(100000, ':') + "]/").has_value());
  EXPECT_FALSE(parse_url("http://[" + std::string(100000, '1') + "]/").has_value());
  EXPECT_FALSE(parse_url("http://h:" + std::string(100000, '9') + "/").has_value());
  EXPECT_EQ(parse_url("http://h:" + std::string(100000, '0') + "1/")->href(), "http://h:1/");
  EXPECT_FALSE(parse_url("http://" + std::string(100000, '1') + "/").has_value());
  EXPECT_FALSE(parse_url("http://0x" + std::string(100000, 'f') + "/").has_value());
  EXPECT_FALSE(parse_url("http://" + std::string(50000, '@') + "/").has_value());
  auto at_signs = parse_url("http://" + std::string(50000, '@') + "h/");
  ASSERT_TRUE(at_signs.has_value());
  EXPECT_EQ(read_url_parts(*at_signs).host, "h");

  std::string labels;
  for (int i = 0; i < 20000; ++i) labels += "xn--a.";
  EXPECT_TRUE(parse_url("http://" + labels + "/").has_value());  // ASCII: taken as written
  EXPECT_FALSE(parse_url("http://" + labels + "\xC3\xA9/").has_value());
  std::string unicode = "http://";
  for (int i = 0; i < 20000; ++i) unicode += "\xC3\xA9.";
  ASSERT_TRUE(parse_url(unicode).has_value());

  // Very long names are converted in runs of labels; a right-to-left label anywhere still
  // subjects every label to the bidi rule.
  std::string pad;
  for (int i = 0; i < 3000; ++i) pad += "ab.";
  EXPECT_FALSE(parse_url("http://1a.\xD7\x90/").has_value());
  EXPECT_FALSE(parse_url("http://1a." + pad + "\xD7\x90/").has_value());
  EXPECT_FALSE(parse_url("http://1a." + pad + "xn--4db.\xC3\xA9/").has_value());
  auto short_name = parse_url("http://a1.\xD7\x90\xD7\x91/");
  auto padded = parse_url("http://a1." + pad + "\xD7\x90\xD7\x91/");
  ASSERT_TRUE(short_name.has_value());
  ASSERT_TRUE(padded.has_value());
  EXPECT_EQ(padded->href(), "http://a1." + pad + std::string(short_name->href().substr(10)));

  // Ill-formed UTF-8 is read as U+FFFD, never passed through.
  auto bad = parse_url("http://h/\xFF\xC3?\xE2\x82#\xED\xA0\x80");
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->href(),
            "http://h/%EF%BF%BD%EF%BF%BD?%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_FALSE(parse_url("http://\xFF/").has_value());
  EXPECT_FALSE(parse_url(std::string_view("http://h\0/", 10)).has_value());
  EXPECT_FALSE(parse_url("").has_value());
  EXPECT_FALSE(parse_url(" \t\n").has_value());
}

}  // namespace
}  // namespace qorva::url
