// The status item's icon in the form the desktop's tray protocol carries it: each pixel as four
// bytes A, R, G, B (a 32-bit ARGB value in network byte order), rows top to bottom.
//
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qorva::platform {

// The ARGB bytes of a width x height RGBA image; nothing when the image is empty or its byte count
// is not width * height * 4.
std::optional<std::vector<std::uint8_t>> rgba_to_argb32_network_order(std::uint32_t width, std::uint32_t height,
                                                                      std::span<const std::uint8_t> rgba);

}  // namespace qorva::platform
