#include "ftl/HiFFSMapSector.h"

#include <cstring>

#include "BBMgrHelpers.h"

namespace ftl {

std::uint32_t HiFFSSectorChecksum(const std::uint8_t* sector) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < 127; ++i) sum += LoadLE32(sector + 4 * i);
    return sum;
}

std::uint32_t WriteHiFFSMapSector(std::uint8_t* out, std::uint32_t sequence, std::uint32_t index,
                                  const std::uint32_t* entries, std::uint32_t count) {
    static const std::uint8_t kMagic[4] = {0x0E, 0xC7, 0xB3, 0x5D};
    std::memcpy(out, kMagic, 4);
    StoreLE32(out + 4, sequence);
    StoreLE32(out + 8, index);
    for (std::uint32_t k = 0; k < kHiFFSSectorEntries; ++k)
        StoreLE32(out + 12 + 4 * k, k < count ? entries[k] : kHiFFSNone);
    std::memset(out + 492, 0, 16);
    const std::uint32_t sum = HiFFSSectorChecksum(out);
    StoreLE32(out + 508, sum);
    return sum;
}

}  // namespace ftl
