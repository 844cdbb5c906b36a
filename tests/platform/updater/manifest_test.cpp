// Reading the release manifest: which versions count as an update, and which bodies are errors.
#include <gtest/gtest.h>

#include "platform/updater/updater.hpp"

namespace qorva::updater {
namespace {

const qorva::text::Version kRunning{0, 7, 0, {}, {}};

std::string manifest(const std::string& version, const std::string& platforms =
                         R"({"linux-x86_64": {"url": "https://h/a.tar.gz", "signature": "c2ln"}})") {
  return R"({"version": ")" + version + R"(", "notes": "Fixes", "pub_date": "2026-01-02T03:04:05Z", "platforms": )" +
         platforms + "}";
}

TEST(ManifestTest, OffersOnlyStrictlyNewerVersions) {
  struct Case {
    const char* version;
    bool update;
  };
  for (const Case& c : {Case{"0.8.0", true}, Case{"0.7.1", true}, Case{"1.0.0-rc.1", true},
                        Case{"0.7.1-alpha", true}, Case{"0.7.0", false},
                        Case{"0.7.0+build.9", false}, Case{"0.7.0-rc.1", false},
                        Case{"0.6.9", false}, Case{"0.0.1", false}}) {
    const auto r = parse_release_manifest(manifest(c.version), kRunning, "linux-x86_64");
    ASSERT_TRUE(r.has_value()) << c.version << ": " << r.error().message;
    EXPECT_EQ(r->has_value(), c.update) << c.version;
  }
  const auto r = parse_release_manifest(manifest("0.8.0"), kRunning, "linux-x86_64");
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ((*r)->version, "0.8.0");
  EXPECT_EQ((*r)->url, "https://h/a.tar.gz");
  EXPECT_EQ((*r)->signature, "c2ln");
  EXPECT_EQ((*r)->notes, "Fixes");
  EXPECT_EQ((*r)->pub_date, "2026-01-02T03:04:05Z");
}

TEST(ManifestTest, PicksThisPlatformsEntry) {
  const std::string both =
      R"({"linux-aarch64": {"url": "https://h/arm.tar.gz", "signature": "YQ=="},
          "linux-x86_64": {"url": "https://h/x86.tar.gz", "signature": "Yg=="}})";
  const auto arm = parse_release_manifest(manifest("0.8.0", both), kRunning, "linux-aarch64");
  ASSERT_TRUE(arm.has_value() && arm->has_value());
  EXPECT_EQ((*arm)->url, "https://h/arm.tar.gz");
  const auto x86 = parse_release_manifest(manifest("0.8.0", both), kRunning, "linux-x86_64");
  ASSERT_TRUE(x86.has_value() && x86->has_value());
  EXPECT_EQ((*x86)->url, "https://h/x86.tar.gz");
  EXPECT_EQ(default_platform_key().rfind("linux-", 0), 0u);
}

TEST(ManifestTest, MalformedManifestsAreErrors) {
  struct Case {
    const char* what;
    std::string body;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{\"version\": ", "not valid JSON"},
      {"empty body", "", "not valid JSON"},
      {"an array", "[1, 2]", "not a JSON object"},
      {"no version", R"({"platforms": {}})", "no version"},
      {"version a number", R"({"version": 8, "platforms": {}})", "no version"},
      {"v prefix", manifest("v0.8.0"), "not a semantic version"},
      {"two parts", manifest("0.8"), "not a semantic version"},
      {"no platforms", R"({"version": "0.8.0"})", "no platforms"},
      {"no entry for this platform",
       manifest("0.8.0", R"({"darwin-aarch64": {"url": "https://h/a", "signature": "x"}})"),
       "no entry for this platform (linux-x86_64)"},
      {"entry not an object", manifest("0.8.0", R"({"linux-x86_64": "https://h/a"})"), "not an object"},
      {"no url", manifest("0.8.0", R"({"linux-x86_64": {"signature": "x"}})"), "has no url"},
      {"no signature", manifest("0.8.0", R"({"linux-x86_64": {"url": "https://h/a"}})"),
       "has no signature"},
      {"trailing garbage", manifest("0.8.0") + " x", "not valid JSON"},
  };
  for (const auto& c : cases) {
    const auto r = parse_release_manifest(c.body, kRunning, "linux-x86_64");
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_NE(r.error().message.find(c.says), std::string::npos) << c.what << ": " << r.error().message;
  }
  // A manifest that offers nothing newer needs no entry for this platform.
  const auto none = parse_release_manifest(manifest("0.7.0", "{}"), kRunning, "linux-x86_64");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace qorva::updater
