#include "config/default_icon.hpp"

namespace qorva::config {

constexpr std::array<std::uint8_t, DEFAULT_ICON_BYTES> DEFAULT_ICON_RGBA =
    icon_detail::make_default_icon();

std::vector<std::uint8_t> render_default_icon(std::uint32_t size) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
  icon_detail::render(pixels.data(), size);
  return pixels;
}

}  // namespace qorva::config
