// The updater end to end against the local HTTPS fixture server, with archives and signatures
// made by the minisign command.
#include <gtest/gtest.h>

#include "platform/updater/updater.hpp"
#include "support.hpp"

namespace qorva::updater {
namespace {

using namespace testing;

struct Material {
  TempDir keys;
  KeyPair good = make_key_pair(keys.path(), "good");
  KeyPair other = make_key_pair(keys.path(), "other");
  std::vector<Member> old_members = bundle_members("0.7.0");
  std::vector<Member> new_members = bundle_members("0.8.0");
  std::string new_sig;           // base64 of the .minisig of new.tar.gz, by the good key
  std::string other_sig;         // the same archive signed by the other key
  std::string comment_tampered;  // good signature with a changed trusted comment
  std::string hostile_sig;       // a correctly signed archive with a "../" member
  std::size_t new_size = 0;

  Material() {
    FixtureServer& server = FixtureServer::get();
    const fs::path www = server.root();
    write_archive(www / "new.tar.gz", new_members);
    new_size = fs::file_size(www / "new.tar.gz");
    const std::string sig = sign(good, www / "new.tar.gz");
    new_sig = base64(sig);
    other_sig = base64(sign(other, www / "new.tar.gz"));
    const std::size_t tc = sig.find("\ntrusted comment: ") + 1;
    std::string altered = sig;
    altered.insert(tc + 17, "x");
    comment_tampered = base64(altered);
    // Same length, one byte different, signed by nobody.
    std::string bytes = read_file(www / "new.tar.gz");
    bytes[bytes.size() / 2] ^= 1;
    write_file(www / "tampered.tar.gz", bytes);
    std::vector<Member> hostile = new_members;
    hostile.push_back(file("../escaped", "x"));
    write_archive(www / "hostile.tar.gz", hostile);
    hostile_sig = base64(sign(good, www / "hostile.tar.gz"));

    write_manifest("latest.json", "0.8.0", "new.tar.gz", new_sig);
    write_manifest("same.json", "0.7.0", "new.tar.gz", new_sig);
    write_manifest("older.json", "0.6.3", "new.tar.gz", new_sig);
    write_file(www / "no-platform.json",
               R"({"version": "0.8.0", "platforms": {"windows-x86_64": {"url": "https://x/y", "signature": "eA=="}}})");
    write_file(www / "broken.json", R"({"version": "0.8.0", "platforms": )");
  }

  void write_manifest(const std::string& name, const std::string& version,
                      const std::string& archive, const std::string& signature) {
    FixtureServer& server = FixtureServer::get();
    write_file(server.root() / name,
               R"({"version": ")" + version + R"(", "notes": "Better focus", "pub_date": "2026-02-03T04:05:06Z",)"
               R"( "platforms": {")" + default_platform_key() + R"(": {"url": ")" +
                   server.url(archive) + R"(", "signature": ")" + signature + R"("}}})");
  }

  static Material& get() {
    static Material m;
    return m;
  }
};

class SelfUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = tmp_.path() / "app";
    make_bundle(bundle_, m_.old_members);
  }

  UpdaterSettings settings(const std::string& manifest_path) {
    UpdaterSettings s;
    s.endpoint = server_.url(manifest_path);
    s.pubkey = m_.good.pubkey_file_b64;
    s.current_version = {0, 7, 0, {}, {}};
    s.timeout = std::chrono::milliseconds(30000);  // generous: the suite may run on a loaded machine
    s.extra_trusted_cert_pem_path = server_.cert().string();
    s.bundle_dir = bundle_;
    return s;
  }
  SelfUpdater updater(const std::string& manifest_path) {
    auto u = SelfUpdater::build(settings(manifest_path));
    EXPECT_TRUE(u.has_value()) << u.error().message;
    return std::move(u.value());
  }
  Update update_at(const std::string& url, const std::string& signature) {
    Update u;
    u.version = "0.8.0";
    u.url = url;
    u.signature = signature;
    return u;
  }

  FixtureServer& server_ = FixtureServer::get();
  Material& m_ = Material::get();
  TempDir tmp_;
  fs::path bundle_;
};

TEST_F(SelfUpdaterTest, FindsDownloadsVerifiesAndInstallsAnUpdate) {
  SelfUpdater u = updater("latest.json");
  const auto found = u.check_for_update();
  ASSERT_TRUE(found.has_value()) << found.error().message;
  ASSERT_TRUE(found->has_value());
  const Update& update = **found;
  EXPECT_EQ(update.version, "0.8.0");
  EXPECT_EQ(update.url, server_.url("new.tar.gz"));
  EXPECT_EQ(update.notes, "Better focus");
  EXPECT_EQ(update.pub_date, "2026-02-03T04:05:06Z");

  std::size_t received = 0;
  std::optional<std::size_t> total;
  int finished = 0;
  // The fixture server sends archives only to requests that accept application/octet-stream.
  const auto r = u.download_and_install_update(
      update,
      [&](std::size_t chunk, std::optional<std::size_t> length) {
        received += chunk;
        total = length;
        EXPECT_EQ(finished, 0);
      },
      [&] { ++finished; });
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(received, m_.new_size);
  EXPECT_EQ(total, m_.new_size);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(snapshot(bundle_), expected_snapshot(m_.new_members));
  EXPECT_TRUE(entries_starting_with(tmp_.path(), ".app.staging-").empty());
}

TEST_F(SelfUpdaterTest, BuildRefusesUnusableSettings) {
  struct Case {
    const char* what;
    std::function<void(UpdaterSettings&)> change;
    const char* says;
  };
  const fs::path not_pem = tmp_.path() / "not.pem";
  write_file(not_pem, "hello");
  const std::vector<Case> cases = {
      {"http endpoint", [&](UpdaterSettings& s) { s.endpoint = "http://127.0.0.1:1/latest.json"; }, "https"},
      {"no endpoint", [](UpdaterSettings& s) { s.endpoint.clear(); }, "no update endpoint"},
      {"key not base64", [](UpdaterSettings& s) { s.pubkey = "RWQ not a key"; }, "public key"},
      {"key too short", [](UpdaterSettings& s) { s.pubkey = s.pubkey.substr(0, 40); }, "public key"},
      {"no key", [](UpdaterSettings& s) { s.pubkey.clear(); }, "public key"},
      {"missing certificate", [&](UpdaterSettings& s) { s.extra_trusted_cert_pem_path = (tmp_.path() / "none.pem").string(); }, "certificate"},
      {"certificate not PEM", [&](UpdaterSettings& s) { s.extra_trusted_cert_pem_path = not_pem.string(); }, "certificate"},
  };
  for (const auto& c : cases) {
    UpdaterSettings s = settings("latest.json");
    c.change(s);
    const auto u = SelfUpdater::build(s);
    ASSERT_FALSE(u.has_value()) << c.what;
    EXPECT_NE(u.error().message.find(c.says), std::string::npos) << c.what << ": " << u.error().message;
  }
  // Both spellings of the key build.
  UpdaterSettings s = settings("latest.json");
  s.pubkey = m_.good.pubkey_b64;
  EXPECT_TRUE(SelfUpdater::build(s).has_value());
}

TEST_F(SelfUpdaterTest, CheckOutcomes) {
  struct Case {
    const char* path;
    std::optional<std::string> error;  // none: no update and no error
  };
  const std::vector<Case> cases = {
      {"same.json", std::nullopt},
      {"older.json", std::nullopt},
      {"no-platform.json", "no entry for this platform"},
      {"broken.json", "not valid JSON"},
      {"status/404/latest.json", "Manifest request failed with status: 404"},
      {"status/500/latest.json", "Manifest request failed with status: 500"},
      {"big", "larger than 1048576 bytes"},
      {"redirect-http/latest.json", "\"http\" not supported"},
  };
  for (const auto& c : cases) {
    const auto r = updater(c.path).check_for_update();
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.path;
      EXPECT_NE(r.error().message.find(*c.error), std::string::npos) << c.path << ": " << r.error().message;
    } else {
      ASSERT_TRUE(r.has_value()) << c.path << ": " << r.error().message;
      EXPECT_FALSE(r->has_value()) << c.path;
    }
  }
}

TEST_F(SelfUpdaterTest, AManifestThatNeverAnswersTimesOut) {
  UpdaterSettings s = settings("hang/latest.json");
  s.timeout = std::chrono::milliseconds(1000);
  auto u = SelfUpdater::build(s);
  ASSERT_TRUE(u.has_value());
  const auto start = std::chrono::steady_clock::now();
  const auto r = u->check_for_update();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("did not answer within 1000 ms"), std::string::npos)
      << r.error().message;
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(SelfUpdaterTest, AServerOutsideTheTrustStoreIsRefused) {
  UpdaterSettings s = settings("latest.json");
  s.extra_trusted_cert_pem_path.clear();
  auto u = SelfUpdater::build(s);
  ASSERT_TRUE(u.has_value());
  const auto r = u->check_for_update();
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("cannot fetch the release manifest"), std::string::npos)
      << r.error().message;
}

TEST_F(SelfUpdaterTest, FailedDownloadsAndBadSignaturesLeaveTheBundleAlone) {
  struct Case {
    const char* what;
    std::string url;
    std::string signature;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"archive 404", server_.url("status/404/new.tar.gz"), m_.new_sig,
       "Download request failed with status: 404"},
      {"archive 500", server_.url("status/500/new.tar.gz"), m_.new_sig,
       "Download request failed with status: 500"},
      {"truncated download", server_.url("truncate/new.tar.gz"), m_.new_sig, "ended early"},
      {"tampered archive", server_.url("tampered.tar.gz"), m_.new_sig, "does not verify"},
      {"signed by another key", server_.url("new.tar.gz"), m_.other_sig, "different key"},
      {"trusted comment tampered", server_.url("new.tar.gz"), m_.comment_tampered,
       "trusted comment does not verify"},
      {"signature not base64", server_.url("new.tar.gz"), "%%%", "not valid base64"},
      {"plain http archive", "http://127.0.0.1:" + std::to_string(server_.port()) + "/new.tar.gz",
       m_.new_sig, "not an https URL"},
      {"redirect to http", server_.url("redirect-http/new.tar.gz"), m_.new_sig,
       "\"http\" not supported"},
      {"signed hostile archive", server_.url("hostile.tar.gz"), m_.hostile_sig, "leads outside"},
  };
  const Snapshot old_snap = expected_snapshot(m_.old_members);
  for (const auto& c : cases) {
    SelfUpdater u = updater("latest.json");
    int finished = 0;
    const auto r = u.download_and_install_update(update_at(c.url, c.signature), nullptr,
                                                 [&] { ++finished; });
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_NE(r.error().message.find(c.says), std::string::npos) << c.what << ": " << r.error().message;
    EXPECT_EQ(snapshot(bundle_), old_snap) << c.what;
    EXPECT_TRUE(entries_starting_with(tmp_.path(), ".app.staging-").empty()) << c.what;
    EXPECT_FALSE(fs::exists(tmp_.path() / "escaped")) << c.what;
  }
}

TEST_F(SelfUpdaterTest, AFolderThatIsNotABundleIsNotUpdated) {
  fs::remove(bundle_ / ".qorva-bundle");
  const Snapshot before = snapshot(bundle_);
  SelfUpdater u = updater("latest.json");
  bool downloaded = false;
  const auto r = u.download_and_install_update(
      update_at(server_.url("new.tar.gz"), m_.new_sig),
      [&](std::size_t, std::optional<std::size_t>) { downloaded = true; }, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("not an installed application bundle"), std::string::npos);
  EXPECT_FALSE(downloaded);  // refused before the download
  EXPECT_EQ(snapshot(bundle_), before);
}

TEST_F(SelfUpdaterTest, AThrowingProgressCallbackStopsTheDownloadCleanly) {
  SelfUpdater u = updater("latest.json");
  const auto r = u.download_and_install_update(
      update_at(server_.url("new.tar.gz"), m_.new_sig),
      [](std::size_t, std::optional<std::size_t>) { throw std::runtime_error("stop"); }, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(snapshot(bundle_), expected_snapshot(m_.old_members));
}

}  // namespace
}  // namespace qorva::updater
