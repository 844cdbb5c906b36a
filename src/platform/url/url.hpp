// WHATWG URL parsing, serialization and application/x-www-form-urlencoded.
//
// A Url is one serialized buffer (its href) plus the offsets of its components, so
// reading a component is a view into that buffer and copying a Url is one string copy.
// Every function here is safe on arbitrary input: bad input is a parse failure, never a
// crash, and no exception leaves these functions except std::bad_alloc.
// Thread safety: distinct Url objects may be used from different threads; the functions
// keep no mutable shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorva::url {

namespace detail {
struct Parser;
}

// Components as views into the Url (valid while the Url lives and is unchanged).
struct UrlParts {
  std::string_view scheme;                   // without ':' , lower case
  std::string_view username, password;       // possibly empty
  std::optional<std::string_view> host;      // serialized host; nullopt when the URL has no host
  std::optional<std::uint16_t> port;         // nullopt when absent or default
  std::string_view path;                     // serialized path (opaque paths as is)
  std::optional<std::string_view> query;     // without '?'; nullopt when null
  std::optional<std::string_view> fragment;  // without '#'; nullopt when null
  std::string_view text;                     // the whole serialized URL (href)
};
class Url;
UrlParts read_url_parts(const Url& url);

// A parsed URL record.
class Url {
public:
  Url() = default;

  // The whole serialization (href).
  std::string_view href() const { return buf_; }
  // True for URLs such as "mailto:x" or "data:..." whose path is one opaque string.
  bool has_opaque_path() const { return opaque_path_; }
  // True when the scheme is one of ftp, file, http, https, ws, wss.
  bool is_special() const { return scheme_kind_ != 0; }
  // The serialized origin: "scheme://host[:port]" for ftp/http/https/ws/wss, the origin of the
  // inner URL for a blob: URL whose inner URL is http or https, and "null" otherwise.
  std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.buf_ == b.buf_; }

private:
  friend struct detail::Parser;
  friend UrlParts read_url_parts(const Url& url);
  friend void append_query_pairs(Url& url, std::string_view name, std::string_view value);
  friend void set_url_fragment(Url& url, std::optional<std::string_view> fragment);

  static constexpr std::uint32_t npos = 0xffffffffu;

  std::string buf_;
  std::uint32_t scheme_end_ = 0;  // index of the ':' after the scheme
  std::uint32_t user_start_ = 0, user_end_ = 0;
  std::uint32_t pass_start_ = 0, pass_end_ = 0;
  std::uint32_t host_start_ = 0, host_end_ = 0;
  std::uint32_t path_start_ = 0;         // start of the pathname (after a "/." guard, if any)
  std::uint32_t query_start_ = npos;     // index of '?', or npos when the query is null
  std::uint32_t fragment_start_ = npos;  // index of '#', or npos when the fragment is null
  std::int32_t port_ = -1;               // -1: null (absent or the scheme's default)
  std::uint8_t scheme_kind_ = 0;         // 0: not special; see url.cpp
  bool has_host_ = false;
  bool opaque_path_ = false;
  bool dot_guard_ = false;  // "/." sits between the scheme and a path starting with "//"
};

struct UrlError {
  std::string message;
};

// The basic URL parser of the URL Standard, with an optional base URL.
[[nodiscard]] std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

// application/x-www-form-urlencoded parsing of a query (without '?').
std::vector<std::pair<std::string, std::string>> iterate_query_pairs(std::string_view query);

// Appends one form-encoded pair to the query: creates the query when it is null (or empty),
// else joins with "&". A fragment, if any, stays after the query.
void append_query_pairs(Url& url, std::string_view name, std::string_view value);

// nullopt removes the fragment; "" gives a trailing "#"; the text is percent-encoded with the
// fragment percent-encode set (its bytes are read as UTF-8).
void set_url_fragment(Url& url, std::optional<std::string_view> fragment);

// The application/x-www-form-urlencoded serializer for one name or value (UTF-8 bytes).
std::string form_urlencode(std::string_view bytes);

}  // namespace qorva::url
