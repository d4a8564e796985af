// The image window record as the framework and the scheme tests see it.
#pragma once

#if __has_include("ImagePageInfo.h")
#include "ImagePageInfo.h"
#else
#include <cstdint>
// Stand-in until the algorithm class layer's record is in the tree: only the
// fields that the framework reads.
struct ImagePageInfo {
    std::uint8_t* beg_data_p;   ///< start of the window's buffer
    std::uint8_t* end_data_p;   ///< last valid byte of the buffer
    std::uint32_t beg_addr_lo;  ///< device byte address of the buffer start (low 32 bits)
    std::uint32_t beg_addr_hi;
    std::uint32_t beg_sector;
    std::uint32_t num_sectors;
};
#endif
