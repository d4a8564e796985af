// The host's byte order of 16-bit page data, as the schemes that build their
// own pages for 16-bit devices apply it.
//
// A page buffer holds each device word with its high byte at the even offset.
// The host says through its flag 8 how the image's 16-bit data stand; when it
// answers false, a scheme that has finished a page of its own (its fields and
// its spare codes written) exchanges the two bytes of every word of the whole
// page, so that the device receives the words in the host's order. 8-bit
// devices never swap.
#pragma once

#include <cstdint>

class FlashProgAPI;

/// The host flag that tells the byte order of 16-bit data in the image.
inline constexpr std::uint32_t kHostFlagByteOrder = 8;

/// True when a page built for a device of `devWordSize` bytes per word (1 or 2)
/// must be pair-swapped: a 16-bit device and a host whose flag 8 answers false.
/// Without a host nothing is swapped.
bool PageNeedsHostSwap(FlashProgAPI* api, std::uint32_t devWordSize);

/// Applies the rule to a finished page of `bytes` bytes (main and spare as the
/// device takes them): exchanges the two bytes of every 16-bit word when
/// PageNeedsHostSwap, else leaves it. Answers whether it swapped.
bool ApplyHostByteOrder(FlashProgAPI* api, std::uint32_t devWordSize, std::uint8_t* page, std::uint32_t bytes);
