// Host parsing and serialization: domains (through UTS #46 processing), IPv4 in all its
// legacy forms, IPv6, and opaque hosts of non-special URLs.
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/url/url_internal.hpp"

namespace qorva::url::detail {

// ---------------------------------------------------------------- UTF-8 and percent-decoding

namespace {

// Length of the well-formed UTF-8 sequence at in[i], or 0 when it is ill-formed. For an
// ill-formed sequence, *consumed is the length of its maximal subpart (at least 1).
std::size_t utf8_sequence(std::string_view in, std::size_t i, std::size_t* consumed) {
  const auto b = static_cast<unsigned char>(in[i]);
  std::size_t need;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    need = 2, lower = 0xA0;
  } else if (b == 0xED) {
    need = 2, upper = 0x9F;
  } else if (b >= 0xE1 && b <= 0xEF) {
    need = 2;
  } else if (b == 0xF0) {
    need = 3, lower = 0x90;
  } else if (b == 0xF4) {
    need = 3, upper = 0x8F;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else {
    *consumed = 1;
    return 0;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (j >= in.size()) {
      *consumed = j - i;
      return 0;
    }
    const auto c = static_cast<unsigned char>(in[j]);
    if (c < lower || c > upper) {
      *consumed = j - i;
      return 0;
    }
    lower = 0x80, upper = 0xBF;
    ++j;
  }
  *consumed = j - i;
  return j - i;
}

}  // namespace

bool is_valid_utf8(std::string_view in) {
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    // Skip ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, in.data() + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed;
    if (utf8_sequence(in, i, &consumed) == 0) return false;
    i += consumed;
  }
  return true;
}

void utf8_decode_with_replacement(std::string_view in, std::string& out) {
  std::size_t i = 0;
  while (i < in.size()) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      out.push_back(in[i]);
      ++i;
      continue;
    }
    std::size_t consumed;
    if (utf8_sequence(in, i, &consumed) != 0) {
      out.append(in.data() + i, consumed);
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += consumed;
  }
}

void percent_decode(std::string_view in, std::string& out) {
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = in[i];
    if (c == '%' && i + 2 < n) {
      const int hi = hex_value(static_cast<unsigned char>(in[i + 1]));
      const int lo = hex_value(static_cast<unsigned char>(in[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(c);
  }
}

// ---------------------------------------------------------------- IPv4

namespace {

constexpr std::uint64_t kTooBig = 0x100000000ull;  // any value >= 2^32 saturates here

// The IPv4 number parser: nullopt-like failure through the return flag.
bool parse_ipv4_number(std::string_view s, std::uint64_t* value) {
  if (s.empty()) return false;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    int d;
    if (radix == 16) {
      d = hex_value(c);
    } else {
      d = is_ascii_digit(c) ? c - '0' : -1;
      if (radix == 8 && d >= 8) d = -1;
    }
    if (d < 0) return false;
    if (v < kTooBig) {
      v = v * radix + static_cast<unsigned>(d);
      if (v > kTooBig) v = kTooBig;
    }
  }
  *value = v;
  return true;
}

bool ends_in_a_number(std::string_view s) {
  if (s.empty()) return false;
  if (s.back() == '.') s.remove_suffix(1);  // a trailing empty part is ignored
  const std::size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) {
        return is_ascii_digit(static_cast<unsigned char>(c));
      })) {
    return true;
  }
  std::uint64_t v;
  return parse_ipv4_number(last, &v);
}

bool parse_ipv4(std::string_view s, std::uint32_t* address) {
  if (!s.empty() && s.back() == '.' && s.size() > 1) s.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return false;  // more than four parts
    if (!parse_ipv4_number(part, &numbers[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  const std::uint64_t limit = 1ull << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return false;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  *address = static_cast<std::uint32_t>(ipv4);
  return true;
}

void serialize_ipv4(std::uint32_t a, std::string& out) {
  char tmp[16];
  char* p = tmp;
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned v = (a >> shift) & 0xFF;
    if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *p++ = static_cast<char>('0' + (v / 10) % 10);
    *p++ = static_cast<char>('0' + v % 10);
    if (shift) *p++ = '.';
  }
  out.append(tmp, static_cast<std::size_t>(p - tmp));
}

// ---------------------------------------------------------------- IPv6

bool parse_ipv6(std::string_view in, std::array<std::uint16_t, 8>& address) {
  address.fill(0);
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto c = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

  if (c(p) == ':') {
    if (c(p + 1) != ':') return false;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (c(p) != -1) {
    if (piece_index == 8) return false;
    if (c(p) == ':') {
      if (compress != -1) return false;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && c(p) != -1 && hex_value(static_cast<unsigned char>(c(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(c(p))));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      if (length == 0) return false;
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return false;
      int numbers_seen = 0;
      while (c(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (c(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(c(p)))) return false;
        while (c(p) != -1 && is_ascii_digit(static_cast<unsigned char>(c(p)))) {
          const int number = c(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        address[static_cast<std::size_t>(piece_index)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece_index)] * 0x100 +
                                       ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return false;
      break;
    } else if (c(p) == ':') {
      ++p;
      if (c(p) == -1) return false;
    } else if (c(p) != -1) {
      return false;
    }
    address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece_index)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return false;
  }
  return true;
}

void serialize_ipv6(const std::array<std::uint16_t, 8>& a, std::string& out) {
  // The first longest run of two or more zero pieces is compressed.
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  out.push_back('[');
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      out.append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    char tmp[5];
    int len = 0;
    unsigned v = a[static_cast<std::size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned d = (v >> shift) & 15;
      if (d || started || shift == 0) {
        tmp[len++] = "0123456789abcdef"[d];
        started = true;
      }
    }
    out.append(tmp, static_cast<std::size_t>(len));
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// ---------------------------------------------------------------- domains

constexpr std::array<bool, 256> make_forbidden(bool domain) {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) t[c] = true;
  if (domain) {
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = true;
    t['%'] = true;
    t[0x7F] = true;
  }
  return t;
}
constexpr std::array<bool, 256> kForbiddenHost = make_forbidden(false);
constexpr std::array<bool, 256> kForbiddenDomain = make_forbidden(true);

const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(
        UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// Decodes the Punycode part of an "xn--" label far enough to tell whether it is well formed,
// whether it yields any non-ASCII code point, and what its first four code points are.
bool is_rtl(UChar32 c) {
  const UCharDirection d = u_charDirection(c);
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER;
}

bool inspect_punycode(std::string_view s, bool* has_non_ascii, std::array<char32_t, 4>& prefix,
                      std::size_t* length, bool* has_rtl = nullptr) {
  constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
  constexpr std::uint32_t kMax = 0x7FFFFFFF;
  std::size_t out = 0;
  const std::size_t delim = s.rfind('-');
  std::size_t in = 0;
  if (delim != std::string_view::npos) {
    for (std::size_t j = 0; j < delim; ++j) {
      if (static_cast<unsigned char>(s[j]) >= 0x80) return false;
      if (out < 4) prefix[out] = static_cast<unsigned char>(s[j]);
      ++out;
    }
    in = delim > 0 ? delim + 1 : 0;
  }
  *has_non_ascii = false;
  std::uint32_t n = 128, i = 0, bias = 72;
  while (in < s.size()) {
    const std::uint32_t oldi = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= s.size()) return false;
      const auto ch = static_cast<unsigned char>(s[in++]);
      std::uint32_t digit;
      if (ch >= '0' && ch <= '9') {
        digit = ch - '0' + 26u;
      } else if (ch >= 'a' && ch <= 'z') {
        digit = ch - 'a';
      } else if (ch >= 'A' && ch <= 'Z') {
        digit = ch - 'A';
      } else {
        return false;
      }
      if (digit > (kMax - i) / w) return false;
      i += digit * w;
      const std::uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
      if (digit < t) break;
      if (w > kMax / (kBase - t)) return false;
      w *= kBase - t;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(out + 1);
    // adapt
    std::uint32_t delta = oldi == 0 ? (i - oldi) / kDamp : (i - oldi) / 2;
    delta += delta / count;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    bias = k + (kBase - kTmin + 1) * delta / (delta + kSkew);
    if (i / count > kMax - n) return false;
    n += i / count;
    i %= count;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    if (i < 4) {
      for (std::size_t j = 3; j > i; --j) prefix[j] = prefix[j - 1];
      prefix[i] = n;
    }
    *has_non_ascii = true;
    if (has_rtl && is_rtl(static_cast<UChar32>(n))) *has_rtl = true;
    ++out;
    ++i;
  }
  *length = out;
  return true;
}

// UTS #46 ToASCII through ICU with CheckHyphens, VerifyDnsLength and UseSTD3ASCIIRules off,
// CheckBidi and CheckJoiners on, nontransitional, and invalid Punycode an error: the error
// bits for hyphens, lengths and empty labels are therefore not failures.
bool idna_whole(std::string_view domain, std::string& out) {
  const UIDNA* idna = uts46();
  if (!idna || domain.size() > 0x3FFFFFF) return false;
  std::string tmp;
  tmp.resize(domain.size() * 4 + 64);
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                       tmp.data(), static_cast<int32_t>(tmp.size()), &info,
                                       &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    tmp.resize(static_cast<std::size_t>(len));
    info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                 tmp.data(), static_cast<int32_t>(tmp.size()), &info, &status);
  }
  if (U_FAILURE(status) || len < 0) return false;
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                     UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                     UIDNA_ERROR_HYPHEN_3_4;
  if (info.errors & ~kIgnored) return false;
  tmp.resize(static_cast<std::size_t>(len));
  // ICU 72 predates two rules of UTS #46 that apply here: a label in Punycode must decode to a
  // non-empty label with a non-ASCII code point, and the decoded label must not itself start
  // with "xn--". Both are checked on ICU's output, where every such label is still in Punycode.
  std::size_t start = 0;
  while (start <= tmp.size()) {
    std::size_t dot = tmp.find('.', start);
    if (dot == std::string::npos) dot = tmp.size();
    const std::string_view label(tmp.data() + start, dot - start);
    if (label.size() >= 4 && ascii_lower(static_cast<unsigned char>(label[0])) == 'x' &&
        ascii_lower(static_cast<unsigned char>(label[1])) == 'n' && label[2] == '-' &&
        label[3] == '-') {
      bool non_ascii = false;
      std::array<char32_t, 4> prefix{};
      std::size_t length = 0;
      if (!inspect_punycode(label.substr(4), &non_ascii, prefix, &length) || !non_ascii) {
        return false;
      }
      if (length >= 4 && (prefix[0] | 0x20) == 'x' && (prefix[1] | 0x20) == 'n' &&
          prefix[2] == '-' && prefix[3] == '-') {
        return false;
      }
    }
    start = dot + 1;
  }
  out.append(tmp);
  return true;
}

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// Whether UTS #46 sees a "Bidi domain name": a right-to-left or Arabic-number code point,
// written out or inside a Punycode label.
bool is_bidi_domain(std::string_view domain) {
  std::size_t label_start = 0;
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i == domain.size() || domain[i] == '.') {
      const std::string_view label = domain.substr(label_start, i - label_start);
      if (starts_with_xn(label)) {
        bool non_ascii = false, rtl = false;
        std::array<char32_t, 4> prefix{};
        std::size_t length = 0;
        if (inspect_punycode(label.substr(4), &non_ascii, prefix, &length, &rtl) && rtl) return true;
      }
      label_start = i + 1;
    }
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(domain.data());
  const auto size = static_cast<int32_t>(domain.size());
  for (int32_t i = 0; i < size;) {
    UChar32 c;
    U8_NEXT(bytes, i, size, c);
    if (c >= 0x80 && is_rtl(c)) return true;
  }
  return false;
}

// ICU's whole-name processing takes time quadratic in the number of labels. Long names are
// processed in runs of labels instead; the only check that spans labels, the bidi rule of a
// Bidi domain name, is kept by giving each run a right-to-left witness label when the whole
// name is a Bidi domain name.
bool idna_to_ascii(std::string_view domain, std::string& out) {
  constexpr std::size_t kRun = 1024;
  if (domain.size() <= 4 * kRun) return idna_whole(domain, out);
  const bool bidi = is_bidi_domain(domain);
  constexpr std::string_view kWitness = ".\xD7\x90";       // U+05D0 HEBREW LETTER ALEF
  constexpr std::string_view kWitnessAscii = ".xn--4db";
  std::string run, converted;
  std::size_t start = 0;
  bool first = true;
  while (start <= domain.size()) {
    // Take whole labels up to about kRun bytes (at least one label).
    std::size_t end = domain.find('.', start);
    if (end == std::string_view::npos) end = domain.size();
    while (end < domain.size()) {
      std::size_t next = domain.find('.', end + 1);
      if (next == std::string_view::npos) next = domain.size();
      if (next - start > kRun) break;
      end = next;
    }
    run.assign(domain.substr(start, end - start));
    if (bidi) run.append(kWitness);
    converted.clear();
    if (!idna_whole(run, converted)) return false;
    if (bidi) {
      if (!converted.ends_with(kWitnessAscii)) return false;
      converted.resize(converted.size() - kWitnessAscii.size());
    }
    if (!first) out.push_back('.');
    out.append(converted);
    first = false;
    start = end + 1;
  }
  return true;
}

// What one pass over a domain learns about its bytes.
enum : std::uint8_t { kUpper = 1, kForbidden = 2, kPercent = 4, kNonAscii = 8 };
constexpr std::array<std::uint8_t, 256> make_domain_table() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    if (c >= 'A' && c <= 'Z') bits |= kUpper;
    if (c >= 0x80) bits |= kNonAscii;
    if (c == '%') {
      bits |= kPercent;
    } else if (kForbiddenDomain[static_cast<std::size_t>(c)]) {
      bits |= kForbidden;
    }
    t[static_cast<std::size_t>(c)] = bits;
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kDomainTable = make_domain_table();

bool finish_domain(std::string& out, std::size_t host_start) {
  const std::string_view result(out.data() + host_start, out.size() - host_start);
  if (result.empty()) return false;
  if (ends_in_a_number(result)) {
    std::uint32_t address;
    if (!parse_ipv4(result, &address)) return false;
    out.resize(host_start);
    serialize_ipv4(address, out);
  }
  return true;
}

// The domain parser with beStrict false. A domain that is all ASCII after percent-decoding is
// only lowercased: for compatibility with the web, its "xn--" labels are taken as written, even
// when their Punycode is invalid or decodes to something UTS #46 would refuse. Any other domain
// goes through UTS #46 ToASCII, where a failure fails the host.
bool parse_domain(std::string_view input, std::string& out) {
  const std::size_t host_start = out.size();
  std::uint8_t seen = 0;
  for (const char c : input) seen |= kDomainTable[static_cast<unsigned char>(c)];
  std::string decoded;
  std::string_view domain = input;
  if (seen & kPercent) {
    decoded.reserve(input.size());
    percent_decode(input, decoded);
    domain = decoded;
    seen = 0;
    for (const char c : domain) seen |= kDomainTable[static_cast<unsigned char>(c)];
  }
  if (!(seen & kNonAscii)) {
    if (seen & (kForbidden | kPercent)) return false;
    out.append(domain);
    if (seen & kUpper) {
      for (std::size_t i = host_start; i < out.size(); ++i) {
        out[i] = static_cast<char>(ascii_lower(static_cast<unsigned char>(out[i])));
      }
    }
  } else {
    if (!is_valid_utf8(domain)) return false;  // U+FFFD is disallowed
    // UTS #46 maps U+1E9E LATIN CAPITAL LETTER SHARP S to U+00DF since Unicode 15.1; ICU 72's
    // table still maps it to "ss".
    constexpr std::string_view kCapitalSharpS = "\xE1\xBA\x9E";
    std::string remapped;
    if (domain.find(kCapitalSharpS) != std::string_view::npos) {
      remapped.reserve(domain.size());
      for (std::size_t i = 0; i < domain.size();) {
        if (domain.substr(i, kCapitalSharpS.size()) == kCapitalSharpS) {
          remapped.append("\xC3\x9F");
          i += kCapitalSharpS.size();
        } else {
          remapped.push_back(domain[i++]);
        }
      }
      domain = remapped;
    }
    if (!idna_to_ascii(domain, out)) return false;
    for (std::size_t i = host_start; i < out.size(); ++i) {
      if (kForbiddenDomain[static_cast<unsigned char>(out[i])]) return false;
    }
  }
  return finish_domain(out, host_start);
}

bool parse_opaque_host(std::string_view input, std::string& out) {
  for (const char c : input) {
    if (kForbiddenHost[static_cast<unsigned char>(c)]) return false;
  }
  append_encoded(out, input, kC0Control);
  return true;
}

}  // namespace

bool parse_host(std::string_view input, bool special, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return false;
    std::array<std::uint16_t, 8> address;
    if (!parse_ipv6(input.substr(1, input.size() - 2), address)) return false;
    serialize_ipv6(address, out);
    return true;
  }
  if (!special) return parse_opaque_host(input, out);
  return parse_domain(input, out);
}

}  // namespace qorva::url::detail
