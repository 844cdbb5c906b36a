#include "platform/backend_common/status_icon.hpp"

#include <limits>

namespace qorva::platform {

std::optional<std::vector<std::uint8_t>> rgba_to_argb32_network_order(std::uint32_t width, std::uint32_t height,
                                                                      std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0) return std::nullopt;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // The protocol sizes carry signed 32-bit widths and heights; nothing larger is sent.
  if (width > std::numeric_limits<std::int32_t>::max() || height > std::numeric_limits<std::int32_t>::max() ||
      pixels > std::numeric_limits<std::size_t>::max() / 4 || rgba.size() != pixels * 4) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> argb(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  return argb;
}

}  // namespace qorva::platform
