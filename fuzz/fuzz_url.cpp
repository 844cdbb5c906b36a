// Fuzzes the URL parser, the form codec and the mailto field filter. Any input must parse or fail cleanly; every
// parsed URL must serialize to ASCII, parse back to the same serialization, and its
// component offsets must reassemble the serialization.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/mailto.hpp"
#include "platform/url/url.hpp"

using namespace qorva::url;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_url(const Url& url) {
  const UrlParts p = read_url_parts(url);
  const std::string_view href = url.href();
  check(p.text == href);
  for (const char c : href) check(static_cast<unsigned char>(c) < 0x80);
  check(!p.scheme.empty());
  for (const char c : p.scheme) check(!(c >= 'A' && c <= 'Z'));

  // The components, reassembled, give the serialization back.
  std::string rebuilt(p.scheme);
  rebuilt.push_back(':');
  if (p.host) {
    rebuilt += "//";
    rebuilt += p.username;
    if (!p.password.empty()) {
      rebuilt.push_back(':');
      rebuilt += p.password;
    }
    if (!p.username.empty() || !p.password.empty()) rebuilt.push_back('@');
    rebuilt += *p.host;
    if (p.port) rebuilt += ":" + std::to_string(*p.port);
  } else {
    check(p.username.empty() && p.password.empty() && !p.port);
    if (!url.has_opaque_path() && p.path.size() >= 2 && p.path[0] == '/' && p.path[1] == '/') {
      rebuilt += "/.";
    }
  }
  rebuilt += p.path;
  if (p.query) rebuilt += "?" + std::string(*p.query);
  if (p.fragment) rebuilt += "#" + std::string(*p.fragment);
  check(rebuilt == href);
  if (url.is_special()) check(p.host.has_value() && !url.has_opaque_path());

  // Idempotence: the serialization parses to itself, with the same components.
  auto again = parse_url(href);
  check(again.has_value());
  check(again->href() == href);
  const UrlParts q = read_url_parts(*again);
  check(q.host == p.host && q.port == p.port && q.path == p.path && q.query == p.query &&
        q.fragment == p.fragment && q.username == p.username && q.password == p.password);
  check(again->origin() == url.origin());
}

void exercise_setters(const Url& url, std::string_view text) {
  Url copy = url;
  append_query_pairs(copy, text, text);
  check_url(copy);
  set_url_fragment(copy, text);
  check_url(copy);
  set_url_fragment(copy, std::nullopt);
  check(!read_url_parts(copy).fragment);
  check_url(copy);
}

// The filtered serialization of a mailto URL parses, keeps the addresses and holds only the
// kept fields; any other URL is left alone.
void exercise_mailto(const Url& url) {
  const std::string filtered = restrict_mailto_fields(url.href());
  const UrlParts p = read_url_parts(url);
  if (p.scheme != "mailto") {
    check(filtered == url.href());
    return;
  }
  auto again = parse_url(filtered);
  check(again.has_value());
  const UrlParts q = read_url_parts(*again);
  check(q.scheme == "mailto" && q.path == p.path && !q.fragment);
  check(restrict_mailto_fields(filtered) == filtered);
}

void exercise_form(std::string_view text) {
  for (const auto& [name, value] : iterate_query_pairs(text)) {
    // Decoded text is well-formed UTF-8, so encoding and decoding it again is lossless.
    const auto pairs = iterate_query_pairs(form_urlencode(name) + "=" + form_urlencode(value));
    check(pairs.size() == 1 && pairs[0].first == name && pairs[0].second == value);
  }
  const std::string encoded = form_urlencode(text);
  for (const char c : encoded) {
    check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '*' || c == '-' || c == '.' || c == '_' || c == '+' || c == '%');
  }
}

const char* const kBases[] = {
    "http://example.org/foo/bar?q#f", "file:///C:/a/b", "file://host/dir/x", "sc://h/p/q?x",
    "sc:opaque?q", "non-spec:/.//p/", "https://[::1]:8080/a/b/", "sc:/a/b",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto url = parse_url(text);
  if (url) {
    check_url(*url);
    exercise_setters(*url, text.substr(0, 64));
    exercise_mailto(*url);
    (void)url->origin();
  }
  constexpr std::size_t kBaseCount = sizeof(kBases) / sizeof(kBases[0]);
  static std::optional<Url> bases[kBaseCount];
  for (std::size_t i = 0; i < kBaseCount; ++i) {
    if (!bases[i]) bases[i] = *parse_url(kBases[i]);
    auto rel = parse_url(text, &*bases[i]);
    if (rel) check_url(*rel);
  }
  // "base\ninput" is read as a pair as well (the parser itself strips newlines).
  const std::size_t nl = text.find('\n');
  if (nl != std::string_view::npos) {
    auto base = parse_url(text.substr(0, nl));
    if (base) {
      auto rel = parse_url(text.substr(nl + 1), &*base);
      if (rel) check_url(*rel);
    }
  }
  exercise_form(text);
  return 0;
}
