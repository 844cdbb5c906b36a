// Signature checks against signatures made by the minisign command.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/updater/updater.hpp"
#include "support.hpp"

namespace qorva::updater {
namespace {

using namespace testing;

std::string line(const std::string& text, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

std::string replace_line(const std::string& text, int index, const std::string& with) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  const std::size_t end = text.find('\n', start);
  return text.substr(0, start) + with + text.substr(end);
}

class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    key_ = new KeyPair(make_key_pair(dir_->path(), "good"));
    other_ = new KeyPair(make_key_pair(dir_->path(), "other"));
  }
  static void TearDownTestSuite() {
    delete other_;
    delete key_;
    delete dir_;
  }
  PublicKey key(const KeyPair& k) { return decode_public_key(k.pubkey_b64).value(); }

  static TempDir* dir_;
  static KeyPair* key_;
  static KeyPair* other_;
};
TempDir* MinisignTest::dir_ = nullptr;
KeyPair* MinisignTest::key_ = nullptr;
KeyPair* MinisignTest::other_ = nullptr;

TEST_F(MinisignTest, DecodesBothSpellingsOfThePublicKey) {
  const auto raw = decode_public_key(key_->pubkey_b64);
  ASSERT_TRUE(raw.has_value()) << raw.error().message;
  const auto whole = decode_public_key(key_->pubkey_file_b64);
  ASSERT_TRUE(whole.has_value()) << whole.error().message;
  EXPECT_EQ(raw->key_id, whole->key_id);
  EXPECT_EQ(raw->key, whole->key);
  // The whole-file spelling of a minisign key is 152 characters long.
  EXPECT_EQ(key_->pubkey_file_b64.size(), 152u);
  EXPECT_TRUE(decode_public_key(key_->pubkey_b64 + "\n").has_value());
}

TEST_F(MinisignTest, RefusesKeysThatDoNotDecode) {
  const std::string good = key_->pubkey_b64;
  const std::string short_key = base64("Ed" + std::string(39, 'k'));
  const std::string other_alg = base64("Xy" + std::string(40, 'k'));
  for (const std::string& text :
       {std::string(), std::string("not base64!"), good.substr(0, good.size() - 4), short_key,
        other_alg, good + "AAAA", base64("untrusted comment: x\n"),
        base64("untrusted comment: x\n" + good + "\nextra\n"), base64("just some text")}) {
    EXPECT_FALSE(decode_public_key(text).has_value()) << text;
  }
}

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignatures) {
  const fs::path data = dir_->path() / "data.bin";
  std::string contents(300000, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 + 3);
  write_file(data, contents);
  for (bool legacy : {false, true}) {
    const std::string sig = sign(*key_, data, legacy);
    EXPECT_EQ(line(sig, 1).size(), 100u);
    EXPECT_TRUE(verify_minisign_file(data, sig, key(*key_)).has_value()) << legacy;
    const std::vector<std::uint8_t> bytes(contents.begin(), contents.end());
    EXPECT_TRUE(verify_minisign(bytes, sig, key(*key_)).has_value()) << legacy;
    // Windows line ends are read the same.
    std::string crlf;
    for (char c : sig) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    EXPECT_TRUE(verify_minisign(bytes, crlf, key(*key_)).has_value()) << legacy;
  }
}

TEST_F(MinisignTest, RefusesEveryAlteration) {
  const fs::path data = dir_->path() / "archive.tar.gz";
  write_file(data, std::string(100000, 'a'));
  const fs::path tampered = dir_->path() / "tampered.tar.gz";
  std::string altered(100000, 'a');
  altered[54321] = 'b';
  write_file(tampered, altered);
  const fs::path shorter = dir_->path() / "shorter.tar.gz";
  write_file(shorter, std::string(99999, 'a'));

  for (bool legacy : {false, true}) {
    const std::string sig = sign(*key_, data, legacy, "timestamp:1 file:archive.tar.gz");
    ASSERT_TRUE(verify_minisign_file(data, sig, key(*key_)).has_value());
    const std::string sig_line = line(sig, 1);
    struct Case {
      const char* what;
      fs::path file;
      std::string sig;
      PublicKey key;
    };
    PublicKey same_id_other_key = key(*key_);
    same_id_other_key.key = key(*other_).key;
    const std::vector<Case> cases = {
        {"changed byte", tampered, sig, key(*key_)},
        {"truncated file", shorter, sig, key(*key_)},
        {"other key", data, sig, key(*other_)},
        {"same key id, other key", data, sig, same_id_other_key},
        {"trusted comment changed", data,
         replace_line(sig, 2, "trusted comment: timestamp:2 file:archive.tar.gz"), key(*key_)},
        {"trusted comment missing", data, replace_line(sig, 2, "comment: x"), key(*key_)},
        {"global signature of another file", data,
         replace_line(sig, 3, line(sign(*key_, shorter, legacy), 3)), key(*key_)},
        {"signature line not base64", data, replace_line(sig, 1, "!!!!"), key(*key_)},
        {"signature line cut short", data, replace_line(sig, 1, sig_line.substr(0, 96)), key(*key_)},
        {"no untrusted comment", data, replace_line(sig, 0, "hello"), key(*key_)},
        {"missing lines", data, line(sig, 0) + "\n" + sig_line + "\n", key(*key_)},
        {"extra line", data, sig + "more\n", key(*key_)},
        {"empty", data, "", key(*key_)},
    };
    for (const auto& c : cases) {
      const auto r = verify_minisign_file(c.file, c.sig, c.key);
      EXPECT_FALSE(r.has_value()) << c.what << " legacy=" << legacy;
    }
  }
}

TEST_F(MinisignTest, RefusesAnUnknownOrSwappedAlgorithmTag) {
  const fs::path data = dir_->path() / "alg.bin";
  write_file(data, "some archive bytes");
  const std::string sig = sign(*key_, data);  // prehashed: "ED"
  ASSERT_TRUE(verify_minisign_file(data, sig, key(*key_)).has_value());
  // Decode the signature line, change the tag, encode again.
  const std::string sig_line = line(sig, 1);
  std::string raw;
  {
    // minimal base64 decoder for the test
    auto val = [](char c) -> int {
      if (c >= 'A' && c <= 'Z') return c - 'A';
      if (c >= 'a' && c <= 'z') return c - 'a' + 26;
      if (c >= '0' && c <= '9') return c - '0' + 52;
      if (c == '+') return 62;
      if (c == '/') return 63;
      return -1;
    };
    unsigned buf = 0;
    int bits = 0;
    for (char c : sig_line) {
      const int v = val(c);
      if (v < 0) break;
      buf = (buf << 6) | static_cast<unsigned>(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        raw.push_back(static_cast<char>((buf >> bits) & 0xff));
      }
    }
  }
  ASSERT_EQ(raw.substr(0, 2), "ED");
  for (const char* tag : {"Ed", "EE", "ed", "\0\0"}) {
    std::string changed = raw;
    changed[0] = tag[0];
    changed[1] = tag[1];
    EXPECT_FALSE(verify_minisign_file(data, replace_line(sig, 1, base64(changed)), key(*key_))
                     .has_value())
        << tag;
  }
}

}  // namespace
}  // namespace qorva::updater
