// The names that downloads are saved under, from a server's suggestion.
#include "platform/backend_common/download_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/text/unicode.hpp"

namespace qorva::platform {
namespace {

TEST(DownloadNames, KeepsAPlainNameAndMakesAHostileOneHarmless) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report.pdf"},
      {"Résumé 2026 (final).docx", "Résumé 2026 (final).docx"},
      // No path: separators of either kind become "_", so nothing leaves the folder.
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"..\\..\\boot.ini", "_.._boot.ini"},
      // No hidden file, and no dot or white space at either end.
      {".bashrc", "bashrc"},
      {" . .profile ", "profile"},
      {"name.pdf.", "name.pdf"},
      // Nothing usable left.
      {"", "download"},
      {"..", "download"},
      {" ... ", "download"},
      {"/", "_"},
      // Controls, a NUL and ill-formed UTF-8 become "_".
      {std::string("a\nb\tc\0d.txt", 11), "a_b_c_d.txt"},
      {"bad\xff\xfe.txt", "bad__.txt"},
      // Characters that turn what a file manager shows around (with a right-to-left override
      // before "fdp.exe", "report" shows as "reportexe.pdf").
      {"report\u202Efdp.exe", "report_fdp.exe"},
      {"a\u2066b\u200Fc.txt", "a_b_c.txt"},
  };
  for (const auto& [suggested, expected] : cases) {
    EXPECT_EQ(safe_download_name(suggested), expected) << suggested;
  }
}

TEST(DownloadNames, CutsALongNameAtACharacterAndKeepsItsExtension) {
  const std::string long_stem(300, 'a');
  EXPECT_EQ(safe_download_name(long_stem + ".pdf"), std::string(kMaxDownloadName - 4, 'a') + ".pdf");
  EXPECT_EQ(safe_download_name(long_stem), std::string(kMaxDownloadName, 'a'));
  // An extension too long to be one is cut with the rest.
  EXPECT_EQ(safe_download_name("x." + long_stem), "x." + std::string(kMaxDownloadName - 2, 'a'));
  // Two-byte characters: the cut never splits one.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "é";
  const std::string cut = safe_download_name(accents + ".txt");
  EXPECT_LE(cut.size(), kMaxDownloadName);
  EXPECT_EQ(cut.size(), 4 + 2 * ((kMaxDownloadName - 4) / 2));
  EXPECT_EQ(text::count_code_points(cut), 4 + (kMaxDownloadName - 4) / 2);
  EXPECT_TRUE(cut.ends_with("é.txt"));
  // A stem that would end in dots after the cut does not leave a hidden or dotted name.
  EXPECT_EQ(safe_download_name(std::string(kMaxDownloadName - 5, 'b') + "....." + long_stem + ".pdf"),
            std::string(kMaxDownloadName - 5, 'b') + ".pdf");
}

TEST(DownloadNames, NumbersTheOtherNamesBeforeTheExtension) {
  const std::pair<std::pair<std::string, unsigned>, std::string> cases[] = {
      {{"report.pdf", 0}, "report.pdf"},
      {{"report.pdf", 1}, "report (1).pdf"},
      {{"report.pdf", 12}, "report (12).pdf"},
      {{"data.tar.gz", 2}, "data (2).tar.gz"},
      {{"README", 1}, "README (1)"},
      {{"version.2.notes.txt", 1}, "version.2.notes (1).txt"},
      {{"trailing.", 1}, "trailing. (1)"},
  };
  for (const auto& [in, expected] : cases) {
    EXPECT_EQ(numbered_download_name(in.first, in.second), expected) << in.first << " " << in.second;
  }
  // The longest safe name numbered as far as the numbering goes stays a valid file name.
  const std::string longest = safe_download_name(std::string(400, 'z') + ".pdf");
  EXPECT_LE(numbered_download_name(longest, 999).size(), kMaxDownloadName + kMaxNumberSuffix);
  EXPECT_LE(kMaxDownloadName + kMaxNumberSuffix, 255u);
}

}  // namespace
}  // namespace qorva::platform
