/*
 * Decodes and encodes UTF-8 one code point at a time and builds counting, trimming and ICU case
 * mapping on that. decode_utf8 is the one decoder the other functions use, so each of them sees an
 * ill-formed subsequence as a single U+FFFD spanning the bytes ICU's macro consumed. Case mapping
 * first makes the input well-formed, then hands it to ICU in pieces short enough for ICU's 32-bit
 * lengths.
 */
#include "platform/text/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace qorva::text {
namespace {

// Surrogates from D800 to DFFF and values above 10FFFF are not scalar values.
bool is_scalar_value(char32_t cp) noexcept {
  return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// `utf8` with every ill-formed subsequence replaced by U+FFFD; the input itself when it is
// already well-formed (the common case, which then costs one scan and no copy).
std::string_view well_formed(std::string_view utf8, std::string& storage) {
  // This first loop only finds where the first ill-formed sequence starts. A correctly encoded
  // U+FFFD (EF BF BD) is not ill-formed and is kept.
  std::size_t i = 0;
  for (; i < utf8.size();) {
    auto [cp, len] = decode_utf8(utf8.substr(i));
    if (cp == kReplacementCharacter && utf8.substr(i, len) != "\xEF\xBF\xBD") break;
    i += len;
  }
  if (i == utf8.size()) return utf8;
  storage.assign(utf8.substr(0, i));
  // From that point on, each decoded code point is re-encoded into the copy, with U+FFFD standing
  // for bad bytes.
  while (i < utf8.size()) {
    auto [cp, len] = decode_utf8(utf8.substr(i));
    append_utf8(storage, cp);
    i += len;
  }
  return storage;
}

// ICU takes 32-bit lengths. Longer texts are mapped piece by piece; a piece ends, where
// possible, just before an ASCII space or control character, which is neither cased nor
// case-ignorable, so the final-sigma context never reaches across a cut.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

std::size_t piece_length(std::string_view text) noexcept {
  if (text.size() <= kMaxPiece) return text.size();
  // Looks back from byte 2^30 over 4096 positions for a space or control byte; the piece ends just
  // before it, so the next piece starts at that byte. Index kMaxPiece is valid here because the
  // text is longer than kMaxPiece.
  for (std::size_t i = kMaxPiece; i > kMaxPiece - 4096; --i) {
    if (static_cast<unsigned char>(text[i]) <= 0x20) return i;
  }
  std::size_t i = kMaxPiece;  // fall back to a code point boundary
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

DecodedCodePoint decode_utf8(std::string_view utf8) noexcept {
  if (utf8.empty()) return {kReplacementCharacter, 0};
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  // One code point needs at most four bytes, and capping the length keeps it within int32_t even
  // for huge inputs.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(utf8.size(), 4));
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT_OR_FFFD(s, i, length, c);
  return {static_cast<char32_t>(c), static_cast<std::size_t>(i)};
}

void append_utf8(std::string& out, char32_t cp) {
  // Replacing a non-scalar value first means the branches below never encode a surrogate.
  if (!is_scalar_value(cp)) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t count_code_points(std::string_view utf8) noexcept {
  std::size_t count = 0;
  // Each step consumes at least one byte of non-empty input, so the loop ends. "a\xFFb" counts as
  // three.
  for (std::size_t i = 0; i < utf8.size(); ++count) i += decode_utf8(utf8.substr(i)).length;
  return count;
}

std::string_view trim_white_space(std::string_view utf8) noexcept {
  std::size_t begin = utf8.size();
  std::size_t end = 0;
  // begin stays at size until the first non-white code point is seen. U+FFFD standing for
  // ill-formed bytes is not white space, so it is kept.
  for (std::size_t i = 0; i < utf8.size();) {
    auto [cp, len] = decode_utf8(utf8.substr(i));
    if (!is_white_space(cp)) {
      if (begin == utf8.size()) begin = i;
      end = i + len;
    }
    i += len;
  }
  // Input that is empty or all white space gives an empty view at the end of utf8.
  if (begin == utf8.size()) return utf8.substr(utf8.size());
  return utf8.substr(begin, end - begin);
}

bool is_white_space(char32_t cp) noexcept {
  // Non-scalar values are answered false without asking ICU.
  return is_scalar_value(cp) && u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

bool is_control_char(char32_t cp) noexcept {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
}

std::string to_lower_full(std::string_view utf8) {
  std::string storage;
  const std::string_view whole = well_formed(utf8, storage);
  std::string_view text = whole;
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  while (!text.empty()) {
    const std::size_t n = piece_length(text);
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects the root rules, and the sink appends each piece's mapping to
    // out.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(n)), sink,
                              nullptr, status);
    // out may already hold mapped pieces, so it is discarded and the well-formed input comes back
    // unmapped.
    if (U_FAILURE(status)) return std::string(whole);  // only on memory exhaustion inside ICU
    text.remove_prefix(n);
  }
  return out;
}

std::string to_upper_full(char32_t cp) {
  std::string one;
  append_utf8(one, cp);
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(one.data(), static_cast<int32_t>(one.size())),
                            sink, nullptr, status);
  // On failure, the code point's own encoding comes back unmapped.
  if (U_FAILURE(status)) return one;
  return out;
}

}  // namespace qorva::text
