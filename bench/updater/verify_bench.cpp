// Times the updater's signature check against the minisign command on the same file.
//
//   updater_verify_bench FILE PUBKEY_FILE [ROUNDS]
//
// FILE.minisig must exist. Each round runs `minisign -V -q` on the file (the whole process,
// timed from outside) and our verify_minisign_file (in this process), alternating so both see
// the same page cache. Prints the median of each and their ratio.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/updater/updater.hpp"

extern char** environ;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool run_minisign(const std::string& file, const std::string& pub) {
  std::vector<std::string> args = {"minisign", "-V", "-q", "-p", pub, "-m", file};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "minisign", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE PUBKEY_FILE [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const std::string pub_path = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::string pub_file = read_file(pub_path);
  const std::string sig = read_file(file + ".minisig");

  std::string pub_line = pub_file.substr(pub_file.find('\n') + 1);
  pub_line = pub_line.substr(0, pub_line.find('\n'));
  const auto key = qorva::updater::decode_public_key(pub_line);
  if (!key) {
    std::fprintf(stderr, "bad public key: %s\n", key.error().message.c_str());
    return 1;
  }

  // Warm the page cache once with each tool.
  if (!run_minisign(file, pub_path)) {
    std::fprintf(stderr, "minisign -V refused the signature\n");
    return 1;
  }
  if (auto r = qorva::updater::verify_minisign_file(file, sig, *key); !r) {
    std::fprintf(stderr, "our verifier refused the signature: %s\n", r.error().message.c_str());
    return 1;
  }

  std::vector<double> ours, theirs;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    run_minisign(file, pub_path);
    theirs.push_back(seconds_since(start));
    start = std::chrono::steady_clock::now();
    const auto r = qorva::updater::verify_minisign_file(file, sig, *key);
    ours.push_back(seconds_since(start));
    if (!r) return 1;
  }
  const double a = median(ours);
  const double b = median(theirs);
  std::printf("signature check of %s, median of %d rounds\n", file.c_str(), rounds);
  std::printf("  qorva verify_minisign_file: %8.1f ms\n", a * 1000);
  std::printf("  minisign -V               : %8.1f ms\n", b * 1000);
  std::printf("  ratio (qorva / minisign)  : %8.3f\n", a / b);
  return 0;
}
