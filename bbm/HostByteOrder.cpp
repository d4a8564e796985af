#include "HostByteOrder.h"

#include "BBMgrHelpers.h"
#include "FlashProgAPI.h"

bool PageNeedsHostSwap(FlashProgAPI* api, std::uint32_t devWordSize) {
    return api != nullptr && devWordSize == 2 && !api->HostFlagGet(kHostFlagByteOrder);
}

bool ApplyHostByteOrder(FlashProgAPI* api, std::uint32_t devWordSize, std::uint8_t* page, std::uint32_t bytes) {
    if (page == nullptr || !PageNeedsHostSwap(api, devWordSize)) return false;
    SwapBuff(page, bytes);
    return true;
}
