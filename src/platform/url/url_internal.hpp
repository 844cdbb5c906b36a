// Helpers shared by the URL parser, the host parser and the form codec. Not public.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qorva::url::detail {

// Percent-encode sets, as bits of one byte-indexed table.
enum : std::uint8_t {
  kC0Control = 1,     // C0 controls and every byte above 0x7E
  kFragment = 2,      // C0 + space " < > `
  kQuery = 4,         // C0 + space " # < >
  kSpecialQuery = 8,  // query + '
  kPath = 16,         // query + ? ^ ` { }
  kUserinfo = 32,     // path + / : ; = @ [ \ ] |
  kForm = 64,         // everything but ASCII alphanumerics and * - . _
};

consteval std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    bool c0 = c < 0x20 || c > 0x7E;
    if (c0) bits |= kC0Control;
    bool frag = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    if (frag) bits |= kFragment;
    bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    if (query) bits |= kQuery;
    if (query || c == '\'') bits |= kSpecialQuery;
    bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    if (path) bits |= kPath;
    bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                    (c >= '[' && c <= ']') || c == '|';
    if (userinfo) bits |= kUserinfo;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '*' || c == '-' || c == '.' || c == '_';
    if (!keep) bits |= kForm;
    t[static_cast<std::size_t>(c)] = bits;
  }
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

inline bool in_set(unsigned char c, std::uint8_t set) { return (kEncodeTable[c] & set) != 0; }

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

inline void append_percent_encoded(std::string& out, unsigned char c) {
  char enc[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 15]};
  out.append(enc, 3);
}

// Appends `in` to `out`, percent-encoding every byte in `set`. The input must already be
// well-formed UTF-8 (then byte-wise encoding equals the standard's code-point-wise one).
inline void append_encoded(std::string& out, std::string_view in, std::uint8_t set) {
  const char* p = in.data();
  const char* end = p + in.size();
  while (p < end) {
    const char* run = p;
    while (p < end && !in_set(static_cast<unsigned char>(*p), set)) ++p;
    if (p != run) out.append(run, static_cast<std::size_t>(p - run));
    if (p < end) {
      append_percent_encoded(out, static_cast<unsigned char>(*p));
      ++p;
    }
  }
}

inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool is_ascii_alpha(unsigned char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
inline bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Percent-decodes `in` (byte-wise; "%" not followed by two hex digits stays as is).
void percent_decode(std::string_view in, std::string& out);

// True when `in` is well-formed UTF-8 (no surrogates, no overlongs, at most U+10FFFF).
bool is_valid_utf8(std::string_view in);

// UTF-8 decode without BOM: well-formed sequences are copied, every maximal ill-formed
// subpart becomes U+FFFD (the Encoding Standard's decoder), a BOM is kept.
void utf8_decode_with_replacement(std::string_view in, std::string& out);

// The host parser. Appends the serialized host to `out` and returns true, or returns false
// (out may then hold partial output; the caller truncates). `special` selects domain/IP
// parsing; otherwise the host is an opaque host (or an IPv6 address in brackets).
// `input` is well-formed UTF-8 and not empty.
bool parse_host(std::string_view input, bool special, std::string& out);

}  // namespace qorva::url::detail
