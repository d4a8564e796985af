// The FDM 5 region header and table checks on any bytes: a region they accept
// is laid out without a block past the device, without a block taken twice and
// without a row past the table, whatever blocks are bad; never a crash or an
// out-of-bounds access.
//
// Input: bytes 0-1 the device's blocks (little-endian, 0 read as 1024), byte 2
// the map blocks (1 to 4), then the 48-byte header, then the table entries
// (little-endian 32-bit, as many as the input holds, at most PhysicalBlkNum),
// the bad blocks being those whose number's low byte is below the input's
// last byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "ftl/MtkFdm5.h"

namespace {

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[3 + mtk::kFdm5HeaderBytes] = {};
    std::memcpy(head, data, size < sizeof head ? size : sizeof head);
    std::uint32_t dev = head[0] | (head[1] << 8);
    if (dev == 0) dev = 1024;
    const std::uint32_t mapBlocks = 1 + head[2] % 4;
    const mtk::Fdm5Header h = mtk::ParseFdm5Header(head + 3);
    std::vector<std::uint32_t> table;
    for (std::size_t at = sizeof head; at + 4 <= size && table.size() < h.PhysicalBlkNum; at += 4)
        table.push_back(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (std::uint32_t{data[at + 3]} << 24));
    const std::uint8_t badBelow = size > 0 ? data[size - 1] : 0;
    if (mtk::CheckFdm5Region(h, table, dev, mapBlocks * 64 * 2048) != nullptr) return 0;
    const auto bad = [&](std::uint32_t b) { return (b & 0xFFu) < badBelow; };
    const mtk::Fdm5Placement p = mtk::PlaceFdm5Region(bad, h, table, mtk::Fdm5Rules{mapBlocks, (size & 1) != 0, (size & 2) != 0});
    std::set<std::uint32_t> taken;
    for (std::uint32_t b : p.data) {
        if (b == mtk::kNoBlock) continue;
        Require(b < dev && !bad(b) && taken.insert(b).second);
    }
    if (p.fits && p.mapFits)
        for (std::uint32_t b : p.map) Require(b < dev && !bad(b) && taken.insert(b).second);
    for (const mtk::Fdm5Remap& r : p.remaps) Require(r.u < h.DataBlknum && r.group < h.GroupNum && r.row * h.GroupNum < h.PhysicalBlkNum);
    std::vector<std::uint8_t> page(2048, 0);
    mtk::PutFdm5Rows(page.data(), 0, 2048, h.mapping_table_size, p.remaps);
    return 0;
}
