#pragma once
// Unicode helpers for UTF-8 text: case mapping, the White_Space property, control characters,
// and the little decoding the callers need. Thread-safe; no function throws.
//
// Invalid UTF-8 is never passed through: wherever text is decoded, each maximal ill-formed
// subsequence (the Unicode "best practice" that the WHATWG decoder also follows) reads as one
// U+FFFD REPLACEMENT CHARACTER, so every result of this header is well-formed UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace qorva::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

struct DecodedCodePoint {
  char32_t code_point;  // U+FFFD for an ill-formed sequence
  std::size_t length;   // bytes consumed, 1 to 4; 0 only for an empty input
};

// Decodes the code point at the start of `utf8`. An empty input gives {U+FFFD, 0}.
DecodedCodePoint decode_utf8(std::string_view utf8) noexcept;

// Appends the UTF-8 form of `cp`; a surrogate or a value above U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// Number of code points in `utf8`, each ill-formed subsequence counting as one.
std::size_t count_code_points(std::string_view utf8) noexcept;

// `utf8` without the White_Space characters at its start and end (a view into `utf8`).
std::string_view trim_white_space(std::string_view utf8) noexcept;

// The Unicode White_Space property (U+0085, U+00A0, U+3000 are; U+200B is not).
bool is_white_space(char32_t cp) noexcept;

// U+0000 to U+001F and U+007F to U+009F.
bool is_control_char(char32_t cp) noexcept;

// Full lower-case mapping of the whole text by the root locale's rules (no language-specific
// tailoring such as Turkish dotless i), final-sigma rule included: "ΟΔΟΣ" → "οδος" with a
// final sigma, "İ" → "i̇".
std::string to_lower_full(std::string_view utf8);

// Full upper-case mapping of one code point, one to three code points long ("ß" → "SS",
// "ŉ" → "ʼN"). A surrogate or a value above U+10FFFF gives U+FFFD.
std::string to_upper_full(char32_t cp);

}  // namespace qorva::text
