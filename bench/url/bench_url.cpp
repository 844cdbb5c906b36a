// Parses every case of a corpus file ("input" or "input<TAB>base" a line) repeatedly and
// prints the rate in URLs per second (best of five rounds) and the total length of the hrefs
// of one pass. A case with a base parses the base too, as Node's
// `new URL(input, base)` does, so both programs do the same work.
//   bench_url CORPUS [SECONDS_PER_ROUND]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/url/url.hpp"

namespace {

struct Case {
  std::string input;
  std::string base;
  bool has_base = false;
};

std::size_t parse_all(const std::vector<Case>& cases, std::size_t* failures) {
  std::size_t checksum = 0;
  for (const Case& c : cases) {
    if (c.has_base) {
      auto base = qorva::url::parse_url(c.base);
      if (!base) {
        ++*failures;
        continue;
      }
      auto url = qorva::url::parse_url(c.input, &*base);
      if (url) {
        checksum += url->href().size();
      } else {
        ++*failures;
      }
    } else {
      auto url = qorva::url::parse_url(c.input);
      if (url) {
        checksum += url->href().size();
      } else {
        ++*failures;
      }
    }
  }
  return checksum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS [SECONDS_PER_ROUND]\n", argv[0]);
    return 2;
  }
  const double round_seconds = argc > 2 ? std::atof(argv[2]) : 0.5;
  std::ifstream file(argv[1]);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  std::vector<Case> cases;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    Case c;
    const auto tab = line.find('\t');
    c.input = line.substr(0, tab);
    if (tab != std::string::npos) {
      c.base = line.substr(tab + 1);
      c.has_base = true;
    }
    cases.push_back(std::move(c));
  }
  std::size_t failures = 0;
  const std::size_t href_bytes = parse_all(cases, &failures);  // also the warm-up
  const std::size_t failures_per_pass = failures;
  std::size_t checksum = 0;
  double best = 0;
  using clock = std::chrono::steady_clock;
  for (int round = 0; round < 5; ++round) {
    std::size_t parsed = 0;
    const auto start = clock::now();
    double elapsed = 0;
    while (elapsed < round_seconds) {
      checksum += parse_all(cases, &failures);
      parsed += cases.size();
      elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    const double rate = static_cast<double>(parsed) / elapsed;
    if (rate > best) best = rate;
  }
  std::printf("cases %zu failures %zu href_bytes %zu (%zu)\n", cases.size(), failures_per_pass,
              href_bytes, checksum % 2);
  std::printf("urls_per_second %.0f\n", best);
  return 0;
}
