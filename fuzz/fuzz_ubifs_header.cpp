// The UBIFS image header decoder on any bytes: it answers a fault text or a
// layout that keeps every promise of its checks (ranges inside the device and
// the image, in order, contiguous, no overlap), never a crash or an
// out-of-bounds access.
//
// Input: byte 0 bit 0 = a 16-bit device; bytes 1-2 the device's blocks, bytes
// 3-4 the image's logical blocks (little-endian, 0 read as 1024); then the
// header's 259 bytes (count, records, flags), zero-padded when short.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mpf/UbiHeader.h"

namespace {

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t in[5 + 4 + mpf::kUbiRecordBytes + mpf::kUbiRecords] = {};
    std::memcpy(in, data, size < sizeof in ? size : sizeof in);
    const bool wide = (in[0] & 1) != 0;
    std::uint32_t dev = in[1] | (in[2] << 8), img = in[3] | (in[4] << 8);
    if (dev == 0) dev = 1024;
    if (img == 0) img = 1024;
    mpf::UbiHeaderBytes raw;
    std::memcpy(raw.count, in + 5, sizeof raw.count);
    std::memcpy(raw.records, in + 9, sizeof raw.records);
    std::memcpy(raw.flags, in + 9 + sizeof raw.records, sizeof raw.flags);

    mpf::UbiLayout layout;
    const std::string fault = mpf::DecodeUbiHeader(raw, wide, dev, img, layout);
    if (!fault.empty()) {
        Require(layout.count == 0);
        return 0;
    }
    Require(layout.count >= 1 && layout.count <= mpf::kUbiRecords);
    std::uint64_t nextData = 0, nextReserve = layout.dataEnd;
    for (std::uint32_t k = 0; k < layout.count; ++k) {
        const mpf::UbiRecord& r = layout.rec[k];
        Require(r.lsize > 0 && r.psize >= r.lsize);
        Require(std::uint64_t{r.pstart} + r.psize <= dev);
        Require(r.lstart == nextData && 1 + std::uint64_t{r.lstart} + r.lsize <= img);
        nextData += r.lsize;
        for (std::uint32_t i = 0; i < k; ++i) {
            const mpf::UbiRecord& o = layout.rec[i];
            Require(r.pstart >= o.pstart + o.psize || o.pstart >= r.pstart + r.psize);
        }
        if (r.ubi) {
            Require(layout.reserveFirst[k] == nextReserve &&
                    layout.reserveEnd[k] - layout.reserveFirst[k] == r.psize - r.lsize);
            nextReserve = layout.reserveEnd[k];
        } else {
            Require(layout.reserveFirst[k] == layout.reserveEnd[k]);
        }
    }
    Require(layout.dataEnd == 1 + nextData && layout.totalEnd == nextReserve && layout.totalEnd <= img);
    return 0;
}
