// Test material for the self-updater: temporary folders, real minisign keys and signatures,
// archives written entry by entry, folder snapshots and the HTTPS fixture server.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qorva::updater::testing {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Runs a program and returns its exit status (-1 when it could not start); output discarded.
int run(const std::vector<std::string>& argv);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& data, unsigned mode = 0644);
std::string base64(const std::string& data);

// A minisign key pair made by the minisign command.
struct KeyPair {
  fs::path secret;
  fs::path pub;
  std::string pubkey_b64;       // base64 of the 42-byte key (the .pub file's second line)
  std::string pubkey_file_b64;  // base64 of the whole .pub file
};
KeyPair make_key_pair(const fs::path& dir, const std::string& name);
// The .minisig text of `file`, signed by the minisign command (prehashed unless legacy).
std::string sign(const KeyPair& key, const fs::path& file, bool legacy = false,
                 const std::string& trusted_comment = "timestamp:1 file:update");

// One member of a test archive.
struct Member {
  enum class Kind { File, Dir, Symlink, Hardlink, Fifo, CharDevice };
  std::string name;
  Kind kind = Kind::File;
  std::string data;    // file contents
  std::string target;  // link target
  unsigned mode = 0644;
};
Member file(std::string name, std::string data, unsigned mode = 0644);
Member dir(std::string name);
Member symlink(std::string name, std::string target);
Member hardlink(std::string name, std::string target);
// Writes a .tar.gz with exactly these members, names as given.
void write_archive(const fs::path& path, const std::vector<Member>& members);
// The members of a well-formed bundle whose files mention `version`.
std::vector<Member> bundle_members(const std::string& version);
// Creates a bundle folder holding `members` (as an installed bundle would).
void make_bundle(const fs::path& dir, const std::vector<Member>& members);

// Every entry under `root`: relative path -> type, executable bit and contents or link target.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const fs::path& root);
// What a bundle made from `members` looks like.
Snapshot expected_snapshot(const std::vector<Member>& members);
// Names in `dir` that start with `prefix`.
std::vector<std::string> entries_starting_with(const fs::path& dir, const std::string& prefix);

// The HTTPS fixture server (one per test process, started on first use) with its certificate.
class FixtureServer {
 public:
  static FixtureServer& get();
  ~FixtureServer();
  std::string url(const std::string& path) const;  // https://127.0.0.1:<port>/<path>
  const fs::path& root() const { return root_; }     // the folder it serves
  const fs::path& cert() const { return cert_; }
  int port() const { return port_; }

 private:
  FixtureServer();
  TempDir dir_;
  fs::path root_, cert_;
  int port_ = 0;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
};

}  // namespace qorva::updater::testing
