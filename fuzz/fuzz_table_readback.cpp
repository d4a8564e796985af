// The power-up read-back of the table schemes that read their tables or marks
// from the devices (234, 257, 249, 184, 219 and 261) on what a device returns
// after the scheme wrote it, with any bytes changed: each scheme programs a
// short image once (on the bench it runs on, block 5 bad on socket 1) and what
// it wrote is kept; every input then powers a fresh bench up on those devices
// with its changes (flipped bits in a map entry, a signature, a code), or on
// erased devices with the same changes, and programs the image again. Whatever
// it reads, the scheme takes a table its codes vouch for, falls back or
// refuses through the host: never a crash, an out-of-bounds access, a block
// past the device, two logical blocks on one physical block or a page
// programmed twice.
//
// Input: byte 0 picks the scheme (byte 0 mod 6, in the order above); byte 1:
// bit 0 set starts from erased devices, bits 1-4 the sockets that read the
// changes (none: socket 0); then changes of 4 bytes each: the page (the n-th
// page the scheme asks for, counted in the order it first asks), a two-byte
// offset in the page, and the byte XORed there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

#include "FuzzProgrammer.h"
#include "SchemeBench.h"
#include "SchemeFuzz.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using Page = std::tuple<unsigned, u32, u32>;  // socket, block, page

constexpr u32 kIds[] = {234, 257, 249, 184, 219, 261};
constexpr u32 kImageBlocks = 2;

// The bench of one job of scheme id: fuzzed or learning, always returning errors.
void Prepare(bench::SchemeBench& b, u32 id) {
    b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    b.host().setLeakCheck(false);
    fuzzsupport::baseSettings(b, id);
    b.badBlocks(1, {5});
    b.imageBlocks(kImageBlocks);
}

// What scheme id writes on the devices of a program job, learned once per
// scheme (a few blocks of pages, so memory stays flat).
const std::map<Page, std::vector<u8>>& written(u32 id) {
    static std::map<u32, std::map<Page, std::vector<u8>>> known;
    auto it = known.find(id);
    if (it != known.end()) return it->second;
    std::map<Page, std::vector<u8>> pages;
    {
        bench::Geometry g = fuzzsupport::geometryOf(id);
        g.img_blocks = kImageBlocks;
        bench::SchemeBench b(id, g);
        Prepare(b, id);
        if (b.build() && b.powerUp() == 0) b.program();
        const u32 perBlock = g.pages_per_blk;
        for (unsigned s = 0; s < 4; ++s)
            for (const auto& [at, placed] : b.placed(s)) {
                const u32 blk = static_cast<u32>(at / perBlock), page = static_cast<u32>(at % perBlock);
                pages.emplace(Page{s, blk, page}, b.pageBytes(s, blk, page));
            }
    }
    return known.emplace(id, std::move(pages)).first->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
    if (size < 2) return 0;
    const u32 id = kIds[data[0] % 6];
    bool known = false;
    for (u32 r : fuzzsupport::registered()) known = known || r == id;
    if (!known) return 0;
    const bool erased = (data[1] & 1) != 0;
    const unsigned changed = ((data[1] >> 1) & 0xF) != 0 ? (data[1] >> 1) & 0xF : 1u;
    const std::map<Page, std::vector<u8>>& base = written(id);

    bench::Geometry g = fuzzsupport::geometryOf(id);
    g.img_blocks = kImageBlocks;
    const u32 pageBytes = g.pageBytes();
    bench::SchemeBench b(id, g);
    Prepare(b, id);
    std::map<std::tuple<u32, u32>, u32> order;  // (block, page) -> the n-th page asked for
    b.devices([&](unsigned s, u32 blk, u32 page) -> std::vector<u8> {
        std::vector<u8> bytes;
        if (!erased)
            if (auto it = base.find(Page{s, blk, page}); it != base.end()) bytes = it->second;
        auto at = order.find({blk, page});
        if (at == order.end()) at = order.emplace(std::make_tuple(blk, page), static_cast<u32>(order.size())).first;
        if (((changed >> s) & 1u) == 0) return bytes;
        for (std::size_t k = 2; k + 3 < size; k += 4) {
            if (data[k] != at->second % 256) continue;
            if (bytes.empty()) bytes.assign(pageBytes, 0xFF);
            bytes[(data[k + 1] | data[k + 2] << 8) % pageBytes] ^= data[k + 3];
        }
        return bytes;
    });
    if (!b.build()) return 0;
    if (b.powerUp() == 0) b.program();
    fuzzsupport::AbortOnPlacementFault(b, id);
    return 0;
}
