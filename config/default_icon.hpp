// The default window icon: a light ring with a tail on a dark rounded square, transparent around
// it, 32 x 32 pixels, 4 bytes a pixel (red, green, blue, alpha), rows from top to bottom.
// The pixels are constant data computed at compile time; the configuration record refers to them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qorva::config {

inline constexpr std::uint32_t DEFAULT_ICON_SIZE = 32;
inline constexpr std::size_t DEFAULT_ICON_BYTES = DEFAULT_ICON_SIZE * DEFAULT_ICON_SIZE * 4;

namespace icon_detail {

struct Rgb {
  double r, g, b;
};
inline constexpr Rgb BACKGROUND{27.0, 33.0, 48.0};
inline constexpr Rgb MARK{238.0, 242.0, 248.0};

// Shapes in a unit square (0..1 both ways, y downwards), so every size renders the same drawing.
constexpr bool in_rounded_square(double x, double y) {
  constexpr double inset = 1.0 / 32.0, radius = 7.0 / 32.0;
  constexpr double lo = inset + radius, hi = 1.0 - inset - radius;
  if (x < inset || x > 1.0 - inset || y < inset || y > 1.0 - inset) return false;
  const double cx = x < lo ? lo : (x > hi ? hi : x);
  const double cy = y < lo ? lo : (y > hi ? hi : y);
  const double dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= radius * radius;
}

constexpr bool in_mark(double x, double y) {
  // The ring.
  constexpr double cx = 0.5, cy = 0.48, outer = 9.5 / 32.0, inner = 6.0 / 32.0;
  const double dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
  if (d2 <= outer * outer && d2 >= inner * inner) return true;
  // The tail: a thick segment leaving the ring towards the lower right.
  constexpr double ax = 18.5 / 32.0, ay = 18.0 / 32.0, bx = 25.0 / 32.0, by = 25.0 / 32.0;
  constexpr double half_width = 1.9 / 32.0;
  const double vx = bx - ax, vy = by - ay;
  double t = ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy);
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  const double px = x - (ax + t * vx), py = y - (ay + t * vy);
  return px * px + py * py <= half_width * half_width;
}

constexpr std::uint8_t to_byte(double v) {
  return static_cast<std::uint8_t>(v < 0.0 ? 0 : (v > 255.0 ? 255 : v + 0.5));
}

// Renders the drawing at `size` x `size` into `out` (size * size * 4 bytes), 4 x 4 samples a pixel.
constexpr void render(std::uint8_t* out, std::uint32_t size) {
  constexpr int samples = 4;
  for (std::uint32_t row = 0; row < size; ++row) {
    for (std::uint32_t col = 0; col < size; ++col) {
      int covered = 0;
      double r = 0, g = 0, b = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const double x = (col + (sx + 0.5) / samples) / size;
          const double y = (row + (sy + 0.5) / samples) / size;
          if (!in_rounded_square(x, y)) continue;
          const Rgb& c = in_mark(x, y) ? MARK : BACKGROUND;
          ++covered;
          r += c.r;
          g += c.g;
          b += c.b;
        }
      }
      std::uint8_t* px = out + (static_cast<std::size_t>(row) * size + col) * 4;
      if (covered == 0) {
        px[0] = px[1] = px[2] = px[3] = 0;
        continue;
      }
      px[0] = to_byte(r / covered);
      px[1] = to_byte(g / covered);
      px[2] = to_byte(b / covered);
      px[3] = to_byte(255.0 * covered / (samples * samples));
    }
  }
}

constexpr std::array<std::uint8_t, DEFAULT_ICON_BYTES> make_default_icon() {
  std::array<std::uint8_t, DEFAULT_ICON_BYTES> pixels{};
  render(pixels.data(), DEFAULT_ICON_SIZE);
  return pixels;
}

}  // namespace icon_detail

// The 4,096 bytes of the default icon, in the program's constant data.
extern const std::array<std::uint8_t, DEFAULT_ICON_BYTES> DEFAULT_ICON_RGBA;

// The same drawing at another size (packaging icons are made from it); RGBA, size * size * 4 bytes.
std::vector<std::uint8_t> render_default_icon(std::uint32_t size);

}  // namespace qorva::config
