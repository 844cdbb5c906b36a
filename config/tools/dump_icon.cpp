// Writes the default icon, rendered at the size given (32 by default), as a PAM image
// (RGB_ALPHA) on standard output; `convert pam:- icon.png` turns it into a PNG.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/default_icon.hpp"

int main(int argc, char** argv) {
  std::uint32_t size = qorva::config::DEFAULT_ICON_SIZE;
  if (argc > 1) {
    const char* end = argv[1] + std::strlen(argv[1]);
    if (std::from_chars(argv[1], end, size).ptr != end || size == 0 || size > 1024) {
      std::fprintf(stderr, "usage: %s [size 1..1024]\n", argv[0]);
      return 2;
    }
  }
  const std::vector<std::uint8_t> pixels =
      size == qorva::config::DEFAULT_ICON_SIZE
          ? std::vector<std::uint8_t>(qorva::config::DEFAULT_ICON_RGBA.begin(),
                                      qorva::config::DEFAULT_ICON_RGBA.end())
          : qorva::config::render_default_icon(size);
  std::printf("P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", size, size);
  std::fwrite(pixels.data(), 1, pixels.size(), stdout);
  return std::ferror(stdout) ? 1 : 0;
}
