// The basic URL parser, writing the serialization directly into one buffer.
//
// The state machine follows the URL Standard state by state. Instead of building component
// strings and serializing them afterwards, each state appends its serialized form to the
// Url's buffer and records offsets: the path is the buffer's tail while it is parsed, so
// "shortening" the path is a truncation at the last '/'. Authority, file host and query runs
// are scanned in one go rather than code point by code point.
#include <cstring>

#include "platform/url/url.hpp"
#include "platform/url/url_internal.hpp"

namespace qorva::url {

namespace detail {

namespace {

enum SchemeKind : std::uint8_t { kOther = 0, kHttp, kHttps, kWs, kWss, kFtp, kFile };

SchemeKind classify_scheme(std::string_view s) {
  switch (s.size()) {
    case 2:
      if (s == "ws") return kWs;
      break;
    case 3:
      if (s == "wss") return kWss;
      if (s == "ftp") return kFtp;
      break;
    case 4:
      if (s == "http") return kHttp;
      if (s == "file") return kFile;
      break;
    case 5:
      if (s == "https") return kHttps;
      break;
    default:
      break;
  }
  return kOther;
}

int default_port(std::uint8_t kind) {
  switch (kind) {
    case kHttp:
    case kWs:
      return 80;
    case kHttps:
    case kWss:
      return 443;
    case kFtp:
      return 21;
    default:
      return -1;
  }
}

// Bytes that end a run inside a path segment: '/', '?', '#', bytes to percent-encode and,
// for special URLs, '\'.
consteval std::array<bool, 256> make_path_stop(bool special) {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] = (kEncodeTable[static_cast<std::size_t>(c)] & kPath) != 0 ||
                                     c == '/' || c == '?' || c == '#' || (special && c == '\\');
  }
  return t;
}
constexpr std::array<bool, 256> kPathStopSpecial = make_path_stop(true);
constexpr std::array<bool, 256> kPathStopOther = make_path_stop(false);

consteval std::array<bool, 256> make_query_stop(std::uint8_t set) {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] =
        (kEncodeTable[static_cast<std::size_t>(c)] & set) != 0 || c == '#';
  }
  return t;
}
constexpr std::array<bool, 256> kQueryStopSpecial = make_query_stop(kSpecialQuery);
constexpr std::array<bool, 256> kQueryStopOther = make_query_stop(kQuery);

// Authority scanning: 1 ends the authority, 2 is '@', 0 is anything else.
consteval std::array<std::uint8_t, 256> make_authority_table(bool special) {
  std::array<std::uint8_t, 256> t{};
  t['/'] = t['?'] = t['#'] = 1;
  if (special) t['\\'] = 1;
  t['@'] = 2;
  return t;
}
constexpr std::array<std::uint8_t, 256> kAuthoritySpecial = make_authority_table(true);
constexpr std::array<std::uint8_t, 256> kAuthorityOther = make_authority_table(false);

bool is_scheme_char(unsigned char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

bool is_tab_or_newline(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

// 1 for a single-dot segment ("." or "%2e"), 2 for a double-dot one, 0 otherwise.
int dot_segment_kind(std::string_view s) {
  auto is_2e = [](std::string_view t) {
    return t.size() == 3 && t[0] == '%' && t[1] == '2' && (t[2] == 'e' || t[2] == 'E');
  };
  switch (s.size()) {
    case 1:
      return s[0] == '.' ? 1 : 0;
    case 2:
      return (s[0] == '.' && s[1] == '.') ? 2 : 0;
    case 3:
      return is_2e(s) ? 1 : 0;
    case 4:
      if (s[0] == '.' && is_2e(s.substr(1))) return 2;
      if (s[3] == '.' && is_2e(s.substr(0, 3))) return 2;
      return 0;
    case 6:
      return (is_2e(s.substr(0, 3)) && is_2e(s.substr(3))) ? 2 : 0;
    default:
      return 0;
  }
}

// Trims leading and trailing C0 controls and spaces, replaces ill-formed UTF-8 with U+FFFD
// and removes ASCII tabs and newlines. Returns a view of `raw` when nothing had to change.
std::string_view prepare_input(std::string_view raw, std::string& scratch) {
  std::size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string_view s = raw.substr(b, e - b);
  bool tabs = false, non_ascii = false;
  const char* d = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  // Eight bytes at a time: most input has neither controls nor non-ASCII bytes.
  for (; i + 8 <= n && !(tabs && non_ascii); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, d + i, 8);
    const std::uint64_t high = w & 0x8080808080808080ull;
    const std::uint64_t low = (w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull;
    if ((high | low) == 0) continue;
    non_ascii |= high != 0;
    if (low) {
      for (std::size_t k = i; k < i + 8; ++k) tabs |= is_tab_or_newline(static_cast<unsigned char>(d[k]));
    }
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(d[i]);
    if (c < 0x20) {
      tabs |= is_tab_or_newline(c);
    } else if (c >= 0x80) {
      non_ascii = true;
    }
  }
  if (non_ascii && !is_valid_utf8(s)) {
    std::string tmp;
    tmp.reserve(s.size() + 16);
    utf8_decode_with_replacement(s, tmp);
    scratch = std::move(tmp);
    s = scratch;
  }
  if (tabs) {
    std::string tmp;
    tmp.reserve(s.size());
    for (const char c : s) {
      if (!is_tab_or_newline(static_cast<unsigned char>(c))) tmp.push_back(c);
    }
    scratch = std::move(tmp);
    s = scratch;
  }
  return s;
}

}  // namespace

struct Parser {
  enum State {
    StNoScheme,
    StSpecialRelativeOrAuthority,
    StPathOrAuthority,
    StRelative,
    StRelativeSlash,
    StSpecialAuthoritySlashes,
    StSpecialAuthorityIgnoreSlashes,
    StAuthority,
    StPathStart,
    StPath,
    StOpaquePath,
    StQuery,
    StFragment,
    StFileState,
    StFileSlash,
    StFileHost,
    StDone,
  };

  std::string_view in;
  std::size_t p = 0;
  const Url* base;
  Url u;
  bool special = false;

  Parser(std::string_view input, const Url* b) : in(input), base(b) {}

  int at(std::size_t i) const {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : -1;
  }

  static std::size_t path_end_of(const Url& x) {
    if (x.query_start_ != Url::npos) return x.query_start_;
    if (x.fragment_start_ != Url::npos) return x.fragment_start_;
    return x.buf_.size();
  }
  static std::size_t query_end_of(const Url& x) {
    return x.fragment_start_ != Url::npos ? x.fragment_start_ : x.buf_.size();
  }

  void set_scheme_kind(std::uint8_t kind) {
    u.scheme_kind_ = kind;
    special = kind != kOther;
  }

  // Copies the base URL's components into the buffer: level 0 the scheme, 1 also username,
  // password, host and port, 2 also the path, 3 also the query.
  void copy_base(int level) {
    const Url& s = *base;
    std::string& b = u.buf_;
    b.clear();
    u.scheme_end_ = s.scheme_end_;
    set_scheme_kind(s.scheme_kind_);
    u.query_start_ = Url::npos;
    u.fragment_start_ = Url::npos;
    if (level == 0) {
      b.append(s.buf_.data(), s.scheme_end_ + 1);
      return;
    }
    const std::size_t authority_end = s.path_start_ - (s.dot_guard_ ? 2 : 0);
    b.append(s.buf_.data(), authority_end);
    u.has_host_ = s.has_host_;
    u.user_start_ = s.user_start_;
    u.user_end_ = s.user_end_;
    u.pass_start_ = s.pass_start_;
    u.pass_end_ = s.pass_end_;
    u.host_start_ = s.host_start_;
    u.host_end_ = s.host_end_;
    u.port_ = s.port_;
    u.path_start_ = static_cast<std::uint32_t>(b.size());
    if (level >= 2) {
      const std::size_t pe = path_end_of(s);
      b.append(s.buf_.data() + s.path_start_, pe - s.path_start_);
      u.opaque_path_ = s.opaque_path_;
      if (level >= 3 && s.query_start_ != Url::npos) {
        u.query_start_ = static_cast<std::uint32_t>(b.size());
        b.append(s.buf_.data() + s.query_start_, query_end_of(s) - s.query_start_);
      }
    }
  }

  // "file://" with an empty host.
  void begin_file_authority() {
    std::string& b = u.buf_;
    b.assign("file://");
    u.scheme_end_ = 4;
    set_scheme_kind(kFile);
    u.has_host_ = true;
    u.user_start_ = u.user_end_ = u.pass_start_ = u.pass_end_ = 7;
    u.host_start_ = u.host_end_ = 7;
    u.port_ = -1;
    u.path_start_ = 7;
  }

  void start_query() {
    u.query_start_ = static_cast<std::uint32_t>(u.buf_.size());
    u.buf_.push_back('?');
  }
  void start_fragment() {
    u.fragment_start_ = static_cast<std::uint32_t>(u.buf_.size());
    u.buf_.push_back('#');
  }

  bool starts_with_windows_drive_letter(std::size_t i) const {
    const std::size_t n = in.size();
    if (i >= n || n - i < 2) return false;
    if (!is_ascii_alpha(static_cast<unsigned char>(in[i])) || (in[i + 1] != ':' && in[i + 1] != '|')) {
      return false;
    }
    if (n - i == 2) return true;
    const char c = in[i + 2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
  }

  // Removes the path's last segment (never a lone normalized drive letter of a file URL).
  void shorten_path() {
    std::string& b = u.buf_;
    const std::size_t ps = u.path_start_;
    const std::size_t len = b.size() - ps;
    if (len == 0) return;
    if (u.scheme_kind_ == kFile && len == 3 && is_ascii_alpha(static_cast<unsigned char>(b[ps + 1])) &&
        b[ps + 2] == ':') {
      return;
    }
    const std::size_t last = b.rfind('/');
    b.resize(last < ps ? ps : last);
  }

  bool parse_authority() {
    std::string& b = u.buf_;
    const std::size_t n = in.size();
    // One pass finds the end of the authority and its last '@'.
    const std::array<std::uint8_t, 256>& table = special ? kAuthoritySpecial : kAuthorityOther;
    std::size_t e = p;
    std::size_t at_sign = std::string_view::npos;
    for (; e < n; ++e) {
      const std::uint8_t kind = table[static_cast<unsigned char>(in[e])];
      if (kind == 0) continue;
      if (kind == 1) break;
      at_sign = e - p;
    }
    b.append("//");
    u.has_host_ = true;
    u.user_start_ = static_cast<std::uint32_t>(b.size());
    const std::string_view authority = in.substr(p, e - p);
    if (at_sign != std::string_view::npos) {
      if (at_sign + 1 == authority.size()) return false;  // credentials but no host
      const std::string_view userinfo = authority.substr(0, at_sign);
      const std::size_t colon = userinfo.find(':');
      append_encoded(b, userinfo.substr(0, colon), kUserinfo);
      u.user_end_ = static_cast<std::uint32_t>(b.size());
      const std::string_view password =
          colon == std::string_view::npos ? std::string_view() : userinfo.substr(colon + 1);
      if (!password.empty()) {
        b.push_back(':');
        u.pass_start_ = static_cast<std::uint32_t>(b.size());
        append_encoded(b, password, kUserinfo);
        u.pass_end_ = static_cast<std::uint32_t>(b.size());
      } else {
        u.pass_start_ = u.pass_end_ = u.user_end_;
      }
      if (u.user_end_ != u.user_start_ || u.pass_end_ != u.pass_start_) b.push_back('@');
      p += at_sign + 1;
    } else {
      u.user_end_ = u.pass_start_ = u.pass_end_ = u.user_start_;
    }
    // Host, up to a ':' outside brackets.
    std::size_t colon = std::string_view::npos;
    bool inside_brackets = false;
    for (std::size_t i = p; i < e; ++i) {
      const char c = in[i];
      if (c == '[') {
        inside_brackets = true;
      } else if (c == ']') {
        inside_brackets = false;
      } else if (c == ':' && !inside_brackets) {
        colon = i;
        break;
      }
    }
    const std::size_t host_end = colon == std::string_view::npos ? e : colon;
    u.host_start_ = static_cast<std::uint32_t>(b.size());
    if (host_end == p) {
      if (colon != std::string_view::npos || special) return false;
    } else if (!parse_host(in.substr(p, host_end - p), special, b)) {
      return false;
    }
    u.host_end_ = static_cast<std::uint32_t>(b.size());
    u.port_ = -1;
    if (colon != std::string_view::npos) {
      std::uint32_t value = 0;
      bool any = false;
      for (std::size_t i = colon + 1; i < e; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (!is_ascii_digit(c)) return false;
        any = true;
        if (value <= 65535) value = value * 10 + (c - '0');
      }
      if (any) {
        if (value > 65535) return false;
        if (static_cast<int>(value) != default_port(u.scheme_kind_)) {
          u.port_ = static_cast<std::int32_t>(value);
          char tmp[8];
          int len = 0;
          do {
            tmp[len++] = static_cast<char>('0' + value % 10);
            value /= 10;
          } while (value);
          b.push_back(':');
          while (len) b.push_back(tmp[--len]);
        }
      }
    }
    p = e;
    return true;
  }

  // The path state, from the start of a segment to the end of the path.
  State parse_path() {
    std::string& b = u.buf_;
    const std::array<bool, 256>& stop = special ? kPathStopSpecial : kPathStopOther;
    const char* data = in.data();
    const std::size_t n = in.size();
    for (;;) {
      const std::size_t seg = b.size();
      b.push_back('/');
      for (;;) {
        std::size_t r = p;
        while (r < n && !stop[static_cast<unsigned char>(data[r])]) ++r;
        if (r != p) b.append(data + p, r - p);
        p = r;
        if (p >= n) break;
        const auto c = static_cast<unsigned char>(data[p]);
        if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
        append_percent_encoded(b, c);
        ++p;
      }
      const int c = at(p);
      const bool slash = c == '/' || (special && c == '\\');
      const std::string_view segment(b.data() + seg + 1, b.size() - seg - 1);
      const int dots = dot_segment_kind(segment);
      if (dots == 2) {
        b.resize(seg);
        shorten_path();
        if (!slash) b.push_back('/');
      } else if (dots == 1) {
        b.resize(seg);
        if (!slash) b.push_back('/');
      } else if (u.scheme_kind_ == kFile && seg == u.path_start_ && segment.size() == 2 &&
                 is_ascii_alpha(static_cast<unsigned char>(segment[0])) &&
                 (segment[1] == ':' || segment[1] == '|')) {
        b[seg + 2] = ':';
      }
      if (slash) {
        ++p;
        continue;
      }
      if (c == '?') {
        ++p;
        start_query();
        return StQuery;
      }
      if (c == '#') {
        ++p;
        start_fragment();
        return StFragment;
      }
      return StDone;
    }
  }

  State parse_opaque_path() {
    std::string& b = u.buf_;
    u.path_start_ = static_cast<std::uint32_t>(b.size());
    u.opaque_path_ = true;
    const std::size_t n = in.size();
    while (p < n) {
      const auto c = static_cast<unsigned char>(in[p]);
      if (c == '?') {
        ++p;
        start_query();
        return StQuery;
      }
      if (c == '#') {
        ++p;
        start_fragment();
        return StFragment;
      }
      if (c == ' ') {
        const int next = at(p + 1);
        if (next == '?' || next == '#') {
          b.append("%20");
        } else {
          b.push_back(' ');
        }
      } else if (in_set(c, kC0Control)) {
        append_percent_encoded(b, c);
      } else {
        b.push_back(static_cast<char>(c));
      }
      ++p;
    }
    return StDone;
  }

  State parse_query() {
    std::string& b = u.buf_;
    const std::array<bool, 256>& stop = special ? kQueryStopSpecial : kQueryStopOther;
    const char* data = in.data();
    const std::size_t n = in.size();
    for (;;) {
      std::size_t r = p;
      while (r < n && !stop[static_cast<unsigned char>(data[r])]) ++r;
      if (r != p) b.append(data + p, r - p);
      p = r;
      if (p >= n) return StDone;
      if (data[p] == '#') {
        ++p;
        start_fragment();
        return StFragment;
      }
      append_percent_encoded(b, static_cast<unsigned char>(data[p]));
      ++p;
    }
  }

  void parse_fragment() {
    append_encoded(u.buf_, in.substr(p), kFragment);
    p = in.size();
  }

  bool run() {
    std::string& b = u.buf_;
    const std::size_t n = in.size();
    b.reserve(n + (base ? base->buf_.size() : 0) + 16);
    State st = StNoScheme;

    // Scheme start and scheme states.
    if (n > 0 && is_ascii_alpha(static_cast<unsigned char>(in[0]))) {
      std::size_t i = 1;
      while (i < n && is_scheme_char(static_cast<unsigned char>(in[i]))) ++i;
      if (i < n && in[i] == ':') {
        b.resize(i);
        for (std::size_t j = 0; j < i; ++j) {
          b[j] = static_cast<char>(ascii_lower(static_cast<unsigned char>(in[j])));
        }
        b.push_back(':');
        u.scheme_end_ = static_cast<std::uint32_t>(i);
        set_scheme_kind(classify_scheme(std::string_view(b.data(), i)));
        p = i + 1;
        if (u.scheme_kind_ == kFile) {
          st = StFileState;
        } else if (special && base && base->scheme_kind_ == u.scheme_kind_) {
          st = StSpecialRelativeOrAuthority;
        } else if (special) {
          st = StSpecialAuthoritySlashes;
        } else if (at(p) == '/') {
          st = StPathOrAuthority;
          ++p;
        } else {
          st = StOpaquePath;
        }
      }
    }

    for (;;) {
      switch (st) {
        case StNoScheme: {
          const int c = at(p);
          if (!base || (base->opaque_path_ && c != '#')) return false;
          if (base->opaque_path_) {
            copy_base(3);
            ++p;
            start_fragment();
            st = StFragment;
          } else if (base->scheme_kind_ != kFile) {
            st = StRelative;
          } else {
            st = StFileState;
          }
          break;
        }
        case StSpecialRelativeOrAuthority:
          if (at(p) == '/' && at(p + 1) == '/') {
            p += 2;
            st = StSpecialAuthorityIgnoreSlashes;
          } else {
            st = StRelative;
          }
          break;
        case StPathOrAuthority:
          if (at(p) == '/') {
            ++p;
            st = StAuthority;
          } else {
            u.path_start_ = static_cast<std::uint32_t>(b.size());
            st = StPath;
          }
          break;
        case StRelative: {
          copy_base(0);
          const int c = at(p);
          if (c == '/' || (special && c == '\\')) {
            ++p;
            st = StRelativeSlash;
          } else if (c == '?') {
            copy_base(2);
            ++p;
            start_query();
            st = StQuery;
          } else if (c == '#') {
            copy_base(3);
            ++p;
            start_fragment();
            st = StFragment;
          } else if (c != -1) {
            copy_base(2);
            shorten_path();
            st = StPath;
          } else {
            copy_base(3);
            st = StDone;
          }
          break;
        }
        case StRelativeSlash: {
          const int c = at(p);
          if (special && (c == '/' || c == '\\')) {
            ++p;
            st = StSpecialAuthorityIgnoreSlashes;
          } else if (c == '/') {
            ++p;
            st = StAuthority;
          } else {
            copy_base(1);
            st = StPath;
          }
          break;
        }
        case StSpecialAuthoritySlashes:
          if (at(p) == '/' && at(p + 1) == '/') p += 2;
          st = StSpecialAuthorityIgnoreSlashes;
          break;
        case StSpecialAuthorityIgnoreSlashes:
          while (at(p) == '/' || at(p) == '\\') ++p;
          st = StAuthority;
          break;
        case StAuthority:
          if (!parse_authority()) return false;
          st = StPathStart;
          break;
        case StPathStart: {
          u.path_start_ = static_cast<std::uint32_t>(b.size());
          const int c = at(p);
          if (special) {
            if (c == '/' || c == '\\') ++p;
            st = StPath;
          } else if (c == '?') {
            ++p;
            start_query();
            st = StQuery;
          } else if (c == '#') {
            ++p;
            start_fragment();
            st = StFragment;
          } else if (c != -1) {
            if (c == '/') ++p;
            st = StPath;
          } else {
            st = StDone;
          }
          break;
        }
        case StPath:
          st = parse_path();
          break;
        case StOpaquePath:
          st = parse_opaque_path();
          break;
        case StQuery:
          st = parse_query();
          break;
        case StFragment:
          parse_fragment();
          st = StDone;
          break;
        case StFileState: {
          const int c = at(p);
          const bool base_is_file = base && base->scheme_kind_ == kFile;
          if (c == '/' || c == '\\') {
            ++p;
            st = StFileSlash;
          } else if (base_is_file && c == '?') {
            copy_base(2);
            ++p;
            start_query();
            st = StQuery;
          } else if (base_is_file && c == '#') {
            copy_base(3);
            ++p;
            start_fragment();
            st = StFragment;
          } else if (base_is_file && c != -1) {
            if (!starts_with_windows_drive_letter(p)) {
              copy_base(2);
              shorten_path();
            } else {
              copy_base(1);
            }
            st = StPath;
          } else if (base_is_file) {
            copy_base(3);
            st = StDone;
          } else {
            begin_file_authority();
            st = StPath;
          }
          break;
        }
        case StFileSlash: {
          const int c = at(p);
          if (c == '/' || c == '\\') {
            ++p;
            st = StFileHost;
            break;
          }
          if (base && base->scheme_kind_ == kFile) {
            copy_base(1);
            const std::string& bb = base->buf_;
            const std::size_t ps = base->path_start_;
            const std::size_t pe = path_end_of(*base);
            if (!starts_with_windows_drive_letter(p) && pe - ps >= 3 && bb[ps] == '/' &&
                is_ascii_alpha(static_cast<unsigned char>(bb[ps + 1])) && bb[ps + 2] == ':' &&
                (pe - ps == 3 || bb[ps + 3] == '/')) {
              b.append(bb.data() + ps, 3);
            }
          } else {
            begin_file_authority();
          }
          st = StPath;
          break;
        }
        case StFileHost: {
          begin_file_authority();
          std::size_t e = p;
          while (e < n && in[e] != '/' && in[e] != '\\' && in[e] != '?' && in[e] != '#') ++e;
          const std::string_view host = in.substr(p, e - p);
          if (host.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(host[0])) &&
              (host[1] == ':' || host[1] == '|')) {
            st = StPath;  // a drive letter, not a host: it becomes the first path segment
            break;
          }
          if (!host.empty()) {
            if (!parse_host(host, true, b)) return false;
            if (std::string_view(b).substr(u.host_start_) == "localhost") b.resize(u.host_start_);
            u.host_end_ = static_cast<std::uint32_t>(b.size());
          }
          p = e;
          st = StPathStart;
          break;
        }
        case StDone:
          if (b.size() >= Url::npos - 2) return false;  // offsets are 32-bit
          finish();
          return true;
      }
    }
  }

  void finish() {
    std::string& b = u.buf_;
    if (!u.has_host_) {
      const std::uint32_t at_scheme = u.scheme_end_ + 1;
      u.user_start_ = u.user_end_ = u.pass_start_ = u.pass_end_ = at_scheme;
      u.host_start_ = u.host_end_ = at_scheme;
      u.port_ = -1;
      const std::size_t pe = path_end_of(u);
      if (!u.opaque_path_ && pe - u.path_start_ >= 2 && b[u.path_start_] == '/' &&
          b[u.path_start_ + 1] == '/') {
        b.insert(u.path_start_, "/.");
        u.path_start_ += 2;
        if (u.query_start_ != Url::npos) u.query_start_ += 2;
        if (u.fragment_start_ != Url::npos) u.fragment_start_ += 2;
        u.dot_guard_ = true;
      }
    }
  }
};

}  // namespace detail

std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base) {
  if (input.size() > 0x7FFFFFF0u / 4) return std::unexpected(UrlError{"input too long"});
  std::string scratch;
  const std::string_view prepared = detail::prepare_input(input, scratch);
  detail::Parser parser(prepared, base);
  if (!parser.run()) return std::unexpected(UrlError{"invalid URL"});
  return std::move(parser.u);
}

UrlParts read_url_parts(const Url& url) {
  const std::string_view b = url.href();
  UrlParts parts;
  parts.text = b;
  parts.scheme = b.substr(0, url.scheme_end_);
  parts.username = b.substr(url.user_start_, url.user_end_ - url.user_start_);
  parts.password = b.substr(url.pass_start_, url.pass_end_ - url.pass_start_);
  if (url.has_host_) parts.host = b.substr(url.host_start_, url.host_end_ - url.host_start_);
  if (url.port_ >= 0) parts.port = static_cast<std::uint16_t>(url.port_);
  const std::size_t path_end = detail::Parser::path_end_of(url);
  parts.path = b.substr(url.path_start_, path_end - url.path_start_);
  if (url.query_start_ != Url::npos) {
    const std::size_t qe = detail::Parser::query_end_of(url);
    parts.query = b.substr(url.query_start_ + 1, qe - url.query_start_ - 1);
  }
  if (url.fragment_start_ != Url::npos) parts.fragment = b.substr(url.fragment_start_ + 1);
  return parts;
}

std::string Url::origin() const {
  switch (scheme_kind_) {
    case detail::kHttp:
    case detail::kHttps:
    case detail::kWs:
    case detail::kWss:
    case detail::kFtp: {
      std::string out;
      out.reserve(scheme_end_ + 3 + (host_end_ - host_start_) + 6);
      out.append(buf_, 0, scheme_end_);
      out.append("://");
      out.append(buf_, host_start_, host_end_ - host_start_);
      if (port_ >= 0) {
        out.push_back(':');
        out.append(std::to_string(port_));
      }
      return out;
    }
    default:
      break;
  }
  if (std::string_view(buf_).substr(0, scheme_end_) == "blob") {
    const std::size_t path_end = detail::Parser::path_end_of(*this);
    auto inner = parse_url(std::string_view(buf_).substr(path_start_, path_end - path_start_));
    if (inner && (inner->scheme_kind_ == detail::kHttp || inner->scheme_kind_ == detail::kHttps)) {
      return inner->origin();
    }
  }
  return "null";
}

void append_query_pairs(Url& url, std::string_view name, std::string_view value) {
  std::string pair = form_urlencode(name);
  pair.push_back('=');
  pair.append(form_urlencode(value));
  std::string& b = url.buf_;
  std::size_t insert_at;
  if (url.query_start_ == Url::npos) {
    insert_at = detail::Parser::path_end_of(url);
    pair.insert(pair.begin(), '?');
    url.query_start_ = static_cast<std::uint32_t>(insert_at);
  } else {
    insert_at = detail::Parser::query_end_of(url);
    if (insert_at != url.query_start_ + 1u) pair.insert(pair.begin(), '&');
  }
  b.insert(insert_at, pair);
  if (url.fragment_start_ != Url::npos) url.fragment_start_ += static_cast<std::uint32_t>(pair.size());
}

void set_url_fragment(Url& url, std::optional<std::string_view> fragment) {
  std::string& b = url.buf_;
  b.resize(detail::Parser::query_end_of(url));
  url.fragment_start_ = Url::npos;
  if (!fragment) return;
  url.fragment_start_ = static_cast<std::uint32_t>(b.size());
  b.push_back('#');
  if (detail::is_valid_utf8(*fragment)) {
    detail::append_encoded(b, *fragment, detail::kFragment);
  } else {
    std::string clean;
    detail::utf8_decode_with_replacement(*fragment, clean);
    detail::append_encoded(b, clean, detail::kFragment);
  }
}

}  // namespace qorva::url
