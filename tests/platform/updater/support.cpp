#include "support.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qorva::updater::testing {

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "qorva-updater-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
  // Readable by other users, for the case that runs as an unprivileged user.
  fs::permissions(path_, fs::perms(0755));
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

int run(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  auto args = c_argv(argv);
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

void write_file(const fs::path& path, const std::string& data, unsigned mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
  }
  fs::permissions(path, fs::perms(mode));
}

std::string base64(const std::string& data) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                       (static_cast<unsigned char>(data[i + 1]) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(table[(v >> s) & 63]);
  }
  if (i < data.size()) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out.push_back(table[(v >> 18) & 63]);
    out.push_back(table[(v >> 12) & 63]);
    out.push_back(i + 1 < data.size() ? table[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

KeyPair make_key_pair(const fs::path& dir, const std::string& name) {
  KeyPair k;
  k.secret = dir / (name + ".key");
  k.pub = dir / (name + ".pub");
  if (run({"minisign", "-G", "-f", "-W", "-p", k.pub.string(), "-s", k.secret.string()}) != 0) {
    throw std::runtime_error("minisign -G failed");
  }
  const std::string pub = read_file(k.pub);
  const auto nl = pub.find('\n');
  std::string line = pub.substr(nl + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  k.pubkey_b64 = line;
  k.pubkey_file_b64 = base64(pub);
  return k;
}

std::string sign(const KeyPair& key, const fs::path& file, bool legacy,
                 const std::string& trusted_comment) {
  const std::string sig = file.string() + ".minisig";
  std::vector<std::string> argv = {"minisign", "-S", "-s", key.secret.string(), "-m",
                                   file.string(), "-x", sig, "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  if (run(argv) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(sig);
}

Member file(std::string name, std::string data, unsigned mode) {
  return Member{std::move(name), Member::Kind::File, std::move(data), {}, mode};
}
Member dir(std::string name) { return Member{std::move(name), Member::Kind::Dir, {}, {}, 0755}; }
Member symlink(std::string name, std::string target) {
  return Member{std::move(name), Member::Kind::Symlink, {}, std::move(target), 0777};
}
Member hardlink(std::string name, std::string target) {
  return Member{std::move(name), Member::Kind::Hardlink, {}, std::move(target), 0644};
}

void write_archive(const fs::path& path, const std::vector<Member>& members) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error("cannot write the test archive");
  }
  for (const auto& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_perm(e, m.mode);
    archive_entry_set_mtime(e, 1700000000, 0);
    switch (m.kind) {
      case Member::Kind::File:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
        break;
      case Member::Kind::Dir:
        archive_entry_set_filetype(e, AE_IFDIR);
        break;
      case Member::Kind::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, m.target.c_str());
        break;
      case Member::Kind::Hardlink:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, m.target.c_str());
        break;
      case Member::Kind::Fifo:
        archive_entry_set_filetype(e, AE_IFIFO);
        break;
      case Member::Kind::CharDevice:
        archive_entry_set_filetype(e, AE_IFCHR);
        archive_entry_set_rdev(e, makedev(1, 3));
        break;
    }
    archive_write_header(a, e);
    if (m.kind == Member::Kind::File && !m.data.empty()) {
      archive_write_data(a, m.data.data(), m.data.size());
    }
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

std::vector<Member> bundle_members(const std::string& version) {
  return {
      file(".qorva-bundle", ""),
      file("qorva", "#!/bin/sh\necho qorva " + version + "\n", 0755),
      dir("lib"),
      file("lib/libqorva-extra.so", "library of " + version),
      symlink("lib/current", "libqorva-extra.so"),
      dir("share"),
      dir("share/icons"),
      file("share/icons/qorva.png", "icon of " + version),
      symlink("share/lib", "../lib"),
      file("VERSION", version + "\n"),
  };
}

void make_bundle(const fs::path& dir, const std::vector<Member>& members) {
  fs::create_directories(dir);
  for (const auto& m : members) {
    const fs::path p = dir / m.name;
    switch (m.kind) {
      case Member::Kind::File:
        write_file(p, m.data, m.mode);
        break;
      case Member::Kind::Dir:
        fs::create_directories(p);
        break;
      case Member::Kind::Symlink:
        fs::create_symlink(m.target, p);
        break;
      default:
        throw std::runtime_error("make_bundle: unsupported member");
    }
  }
}

Snapshot snapshot(const fs::path& root) {
  Snapshot out;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return out;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(root).string();
    const auto st = it->symlink_status();
    if (fs::is_symlink(st)) {
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      out[rel] = "dir";
    } else if (fs::is_regular_file(st)) {
      const bool exec = (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
      out[rel] = std::string(exec ? "exe:" : "file:") + read_file(it->path());
    } else {
      out[rel] = "other";
    }
  }
  return out;
}

Snapshot expected_snapshot(const std::vector<Member>& members) {
  Snapshot out;
  for (const auto& m : members) {
    switch (m.kind) {
      case Member::Kind::File:
        out[m.name] = std::string((m.mode & 0100) != 0 ? "exe:" : "file:") + m.data;
        break;
      case Member::Kind::Dir:
        out[m.name] = "dir";
        break;
      case Member::Kind::Symlink:
        out[m.name] = "link:" + m.target;
        break;
      default:
        break;
    }
  }
  return out;
}

std::vector<std::string> entries_starting_with(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

FixtureServer& FixtureServer::get() {
  static FixtureServer server;
  return server;
}

FixtureServer::FixtureServer() {
  root_ = dir_ / "www";
  fs::create_directories(root_);
  cert_ = dir_ / "cert.pem";
  const fs::path key = dir_ / "key.pem";
  if (run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
           "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
           "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key.string(), "-out",
           cert_.string()}) != 0) {
    throw std::runtime_error("openssl could not make the test certificate");
  }
  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::vector<std::string> argv = {QORVA_UPDATER_TEST_PYTHON, QORVA_UPDATER_FIXTURE_SERVER, cert_.string(),
                                   key.string(), root_.string()};
  auto args = c_argv(argv);
  const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start the fixture server");
  stdin_fd_ = in_pipe[1];  // closed when this process ends, which stops the server
  std::string line;
  char c = 0;
  while (::read(out_pipe[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out_pipe[0]);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the fixture server did not report its port");
}

FixtureServer::~FixtureServer() {
  ::close(stdin_fd_);
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string FixtureServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

}  // namespace qorva::updater::testing
