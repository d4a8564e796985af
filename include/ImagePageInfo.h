// An image window: a stretch of the image in host memory that one Program,
// Verify or Read call works on.
#pragma once

#include <cstdint>

struct ImagePageInfo {
    std::uint8_t* beg_data_p;   ///< window start in host memory
    std::uint8_t* end_data_p;   ///< last valid byte of the window
    std::uint32_t beg_addr_lo;  ///< device byte address of the window start (low word)
    std::uint32_t beg_addr_hi;  ///< (high word)
    std::uint32_t beg_sector;   ///< first sector (erase block) of the window
    std::uint32_t num_sectors;  ///< sectors in the window
    std::uint8_t host_flags[5]; ///< host bookkeeping, passed through
    std::uint32_t data_source;  ///< 4: the host can stream the window from its mass storage
    std::uint64_t stream_pos;   ///< streaming position of the window start

    std::uint64_t begAddr() const { return (std::uint64_t(beg_addr_hi) << 32) | beg_addr_lo; }
    void setBegAddr(std::uint64_t a) {
        beg_addr_lo = static_cast<std::uint32_t>(a);
        beg_addr_hi = static_cast<std::uint32_t>(a >> 32);
    }
};
