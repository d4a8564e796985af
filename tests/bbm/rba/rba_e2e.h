// The dump check of the reserved-area schemes' end-to-end tests: what one
// socket's device must hold, as the test's own model says it, against the
// socket's dump: where each image block lies, the pages the scheme writes
// itself, and every other good block erased.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "E2eJob.h"

namespace rbae2e {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

constexpr u32 kPage = nandprog::kDevicePageBytes;
constexpr u32 kPages = nandprog::kDevicePages;
constexpr u32 kBlockBytes = kPages * kPage;

struct DeviceModel {
    std::map<u32, u32> holder;                              ///< physical block -> the image block it holds
    std::map<std::pair<u32, u32>, std::vector<u8>> pages;  ///< (physical block, page) -> the scheme's own page
    std::set<u32> bad;                                      ///< the device's bad blocks (not compared)
};

inline const u8* PageOf(const std::vector<u8>& image, u32 blk, u32 page) {
    return image.data() + std::size_t{blk} * kBlockBytes + std::size_t{page} * kPage;
}

/// Every good block of the dump against the model.
inline void ExpectDevice(const std::vector<u8>& dump, const std::vector<u8>& image, const DeviceModel& m) {
    ASSERT_EQ(dump.size(), std::size_t{nandprog::kDeviceBlocks} * kBlockBytes);
    for (u32 phys = 0; phys < nandprog::kDeviceBlocks; ++phys) {
        if (m.bad.count(phys)) continue;
        const auto h = m.holder.find(phys);
        for (u32 p = 0; p < kPages; ++p) {
            const u8* got = PageOf(dump, phys, p);
            const auto own = m.pages.find({phys, p});
            const u8* want = nullptr;
            if (own != m.pages.end())
                want = own->second.data();
            else if (h != m.holder.end())
                want = PageOf(image, h->second, p);
            if (want == nullptr) {
                ASSERT_TRUE(std::all_of(got, got + kPage, [](u8 v) { return v == 0xFF; }))
                    << "block " << phys << " page " << p << " is not erased";
                continue;
            }
            const u8* at = std::mismatch(got, got + kPage, want).first;
            ASSERT_EQ(at, got + kPage) << "block " << phys << " page " << p << " differs at byte " << (at - got)
                                       << (h != m.holder.end() ? " (image block " + std::to_string(h->second) + ")"
                                                               : std::string());
        }
    }
}

}  // namespace rbae2e
