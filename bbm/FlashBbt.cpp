#include "FlashBbt.h"

#include <cstring>

namespace flash_bbt {

bool MarkBad(u8* page, u32 pageBytes, u32 b, const MapLayout& layout) {
    const std::uint64_t at = layout.blockPos(b);
    if (page == nullptr || at >= pageBytes) return false;
    page[at] &= BadMask(b);
    return true;
}

bool IsBad(const u8* page, u32 pageBytes, u32 b, const MapLayout& layout) {
    const std::uint64_t at = layout.blockPos(b);
    if (page == nullptr || at >= pageBytes) return false;
    return ((page[at] >> (2u * (b % 4u))) & 0x03u) == 0;
}

bool WriteSignature(u8* page, u32 pageBytes, u32 at, const char* signature, u32 ffBytes) {
    if (page == nullptr || std::uint64_t(at) + 5u + ffBytes > pageBytes) return false;
    std::memcpy(page + at, signature, 4);
    page[at + 4] = kVersion;
    std::memset(page + at + 5, 0xFF, ffBytes);
    return true;
}

bool HasSignature(const u8* page, u32 pageBytes, u32 at, const char* signature, u32 ffBytes) {
    if (page == nullptr || std::uint64_t(at) + 5u + ffBytes > pageBytes) return false;
    if (std::memcmp(page + at, signature, 4) != 0 || page[at + 4] != kVersion) return false;
    for (u32 k = 0; k < ffBytes; ++k)
        if (page[at + 5 + k] != 0xFF) return false;
    return true;
}

bool BuildPage(u8* page, u32 pageBytes, const PageForm& form, const char* signature, const u32* bad, u32 count) {
    if (page == nullptr) return false;
    std::memset(page, 0xFF, pageBytes);
    bool ok = signature == nullptr ||
              WriteSignature(page, pageBytes, form.signatureAt, signature, form.ffAfterVersion);
    for (u32 k = 0; k < count; ++k) ok = MarkBad(page, pageBytes, bad[k], form.map) && ok;
    return ok;
}

}  // namespace flash_bbt
