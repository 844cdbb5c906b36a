// The status icon's pixels as the tray protocol carries them: A, R, G, B per pixel.
#include "platform/backend_common/status_icon.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qorva::platform {
namespace {

TEST(StatusIcon, ReordersEachPixelToAlphaFirstInReadingOrder) {
  // 2 x 1: an opaque red-ish pixel, then a half-transparent one with distinct channels.
  const std::vector<std::uint8_t> rgba = {0x11, 0x22, 0x33, 0xff, 0x01, 0x02, 0x03, 0x80};
  auto argb = rgba_to_argb32_network_order(2, 1, rgba);
  ASSERT_TRUE(argb);
  EXPECT_EQ(*argb, (std::vector<std::uint8_t>{0xff, 0x11, 0x22, 0x33, 0x80, 0x01, 0x02, 0x03}));
}

TEST(StatusIcon, KeepsRowOrderOfASquareIcon) {
  std::vector<std::uint8_t> rgba(32 * 32 * 4);
  for (std::size_t p = 0; p < 32 * 32; ++p) {
    rgba[p * 4] = static_cast<std::uint8_t>(p);
    rgba[p * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
    rgba[p * 4 + 2] = 0x5a;
    rgba[p * 4 + 3] = static_cast<std::uint8_t>(255 - p % 256);
  }
  auto argb = rgba_to_argb32_network_order(32, 32, rgba);
  ASSERT_TRUE(argb);
  ASSERT_EQ(argb->size(), rgba.size());
  for (std::size_t p : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{1023}}) {
    EXPECT_EQ((*argb)[p * 4], rgba[p * 4 + 3]) << p;
    EXPECT_EQ((*argb)[p * 4 + 1], rgba[p * 4]) << p;
    EXPECT_EQ((*argb)[p * 4 + 2], rgba[p * 4 + 1]) << p;
    EXPECT_EQ((*argb)[p * 4 + 3], rgba[p * 4 + 2]) << p;
  }
}

TEST(StatusIcon, RefusesSizesThatDoNotMatchTheBytes) {
  const std::vector<std::uint8_t> four(4, 0);
  const std::vector<std::uint8_t> none;
  struct Case {
    std::uint32_t width, height;
    const std::vector<std::uint8_t>& bytes;
  };
  for (const Case& c : {Case{0, 1, four}, Case{1, 0, four}, Case{2, 1, four}, Case{1, 1, none},
                        Case{0x10000, 0x10000, four}, Case{0x80000000u, 1, four}}) {
    EXPECT_FALSE(rgba_to_argb32_network_order(c.width, c.height, c.bytes)) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace qorva::platform
