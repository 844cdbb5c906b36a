#include "platform/text/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qorva::text {
namespace {

struct TextCase {
  std::string_view input;
  std::string_view expected;
};

TEST(ToLowerFull, MapsWholeTextWithFinalSigmaAndNoLanguageRules) {
  const TextCase cases[] = {
      {"", ""},
      {"MyApp Pro", "myapp pro"},
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // ΟΔΟΣ → οδος, final ς
      {"\u039F\u0394\u039F\u03A3 \u039F\u0394\u039F\u03A3",
       "\u03BF\u03B4\u03BF\u03C2 \u03BF\u03B4\u03BF\u03C2"},      // each word ends in ς
      {"\u03A3\u0391", "\u03C3\u03B1"},                           // ΣΑ: not final
      {"\u03A3", "\u03C3"},                                       // alone: no cased letter before
      {"\u0130", "i\u0307"},                                      // İ → i + combining dot
      {"I", "i"},                                                 // no Turkish dotless ı
      {"\u00C0\u00C9 Caf\u00C9", "\u00E0\u00E9 caf\u00E9"},
      {"\U0001041C", "\U00010444"},                               // Deseret, outside the BMP
      {"already lower 123 | -", "already lower 123 | -"},
      {"\uFFFD", "\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.input), c.expected) << c.input;
}

TEST(ToLowerFull, ReplacesInvalidUtf8WithReplacementCharacter) {
  const TextCase cases[] = {
      {"A\xFF" "B", "a\uFFFDb"},
      {"\xE2\x82", "\uFFFD"},                          // truncated sequence: one replacement
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},          // encoded surrogate
      {"\xC0\xAF" "X", "\uFFFD\uFFFDx"},               // overlong
      {std::string_view("N\0U", 3), std::string_view("n\0u", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.input), c.expected) << c.input;
}

TEST(ToUpperFull, MapsOneCodePointToFullUpperCase) {
  const struct {
    char32_t cp;
    std::string_view expected;
  } cases[] = {
      {U'a', "A"},
      {U'A', "A"},
      {U'1', "1"},
      {U'i', "I"},                                  // not İ
      {U'\u00DF', "SS"},                            // ß
      {U'\uFB00', "FF"},                            // ﬀ
      {U'\u0149', "\u02BCN"},                       // ŉ
      {U'\u01F0', "J\u030C"},                       // ǰ
      {U'\u0390', "\u0399\u0308\u0301"},            // ΐ: three code points
      {U'\u03C2', "\u03A3"},                        // final sigma
      {U'\u01C6', "\u01C4"},                        // dž: upper, not title case ǅ
      {U'\U00010444', "\U0001041C"},
      {char32_t{0xD800}, "\uFFFD"},
      {char32_t{0x110000}, "\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_upper_full(c.cp), c.expected) << std::hex << static_cast<unsigned>(c.cp);
  }
}

TEST(CharacterClasses, WhiteSpaceIsTheUnicodeProperty) {
  for (char32_t cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
                      0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {0x00, 0x1C, 0x1F, 0x41, 0x180E, 0x200B, 0x2060, 0xFEFF, 0xD800, 0x110000}) {
    EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(CharacterClasses, ControlCharactersAreC0DeleteAndC1) {
  for (char32_t cp : {0x00, 0x09, 0x0A, 0x1F, 0x7F, 0x80, 0x85, 0x9F}) {
    EXPECT_TRUE(is_control_char(cp)) << std::hex << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {0x20, 0x7E, 0xA0, 0x200B, 0x2028, 0xFEFF, 0xE0001}) {
    EXPECT_FALSE(is_control_char(cp)) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(Utf8, DecodesOneCodePointOrOneMaximalIllFormedSubsequence) {
  const struct {
    std::string_view bytes;
    char32_t cp;
    std::size_t length;
  } cases[] = {
      {"", 0xFFFD, 0},
      {"Ab", 0x41, 1},
      {"\xC3\xA9x", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xEF\xBF\xBD", 0xFFFD, 3},                   // a real U+FFFD
      {"\x80", 0xFFFD, 1},                           // stray continuation byte
      {"\xC3", 0xFFFD, 1},                           // truncated at the end
      {"\xE2\x82" "A", 0xFFFD, 2},                   // truncated before an ASCII letter
      {"\xF0\x9F\x98", 0xFFFD, 3},
      {"\xC0\x80", 0xFFFD, 1},                       // overlong NUL
      {"\xE0\x80\x80", 0xFFFD, 1},                   // overlong
      {"\xED\xA0\x80", 0xFFFD, 1},                   // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},               // above U+10FFFF
      {"\xFF", 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    const auto d = decode_utf8(c.bytes);
    EXPECT_EQ(d.code_point, c.cp) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.length, c.length) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, CountsCodePoints) {
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points("abc"), 3u);
  EXPECT_EQ(count_code_points("h\u00E9llo \u20AC\U0001F600"), 8u);
  EXPECT_EQ(count_code_points("a\xE2\x82" "b\xFF"), 4u);
}

TEST(Utf8, AppendsEncodedCodePoints) {
  std::string out;
  for (char32_t cp :
       {U'a', U'\u00E9', U'\u20AC', U'\U0001F600', char32_t{0xDC00}, char32_t{0x7FFFFFFF}}) {
    append_utf8(out, cp);
  }
  EXPECT_EQ(out, "a\u00E9\u20AC\U0001F600\uFFFD\uFFFD");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEnds) {
  const TextCase cases[] = {
      {"", ""},
      {"   ", ""},
      {"\u3000\u0085\u00A0", ""},
      {"  My App  ", "My App"},
      {"\t\u3000Slack\u2028\n", "Slack"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not white space
      {"a\xFF ", "a\xFF"},                 // ill-formed bytes are not white space
      {" \xE2\x80", "\xE2\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.expected) << testing::PrintToString(c.input);
  }
}

}  // namespace
}  // namespace qorva::text
