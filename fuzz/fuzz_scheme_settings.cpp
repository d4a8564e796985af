// Every registered scheme on the scheme test bench with fuzzed settings, bad
// blocks and device contents: the scheme is built by its ID (on a bench of 32
// or 128 blocks where it serves one; else on this device), initialised, given
// the power-up hand-over (its own table or mark scan reading the devices'
// pages, so that the table read-backs see any page), and programmed from a
// short image. Whatever it is given, it refuses through the host or places the
// image: never a crash, an out-of-bounds access, a block past the device, two
// logical blocks on one physical block or a page programmed twice.
//
// Input: bytes 0-1 pick the scheme (below 0x8000: one of the schemes that read
// tables back from a device; else any registered scheme); byte 2 the image's
// blocks (1 to 32, at most a quarter of the bench's); byte 3 how many
// settings follow (0 to 7), each one byte naming a setting the scheme reads
// (in the order it first asks for them) and four bytes of its value; then a count of bad blocks (0 to 8), each a socket
// byte and a two-byte block; the rest are the device pages the scheme reads,
// 2112 bytes each, handed out in the order it first asks for them (sockets 1
// to 3 read socket 0's when bit 7 of byte 2 is set, else erased pages).
//
// A scheme runs on a small bench when it comes through its initialisation and
// power-up there with the base settings as it does on this device (see
// SchemeFuzz.h), so that each keeps what it reaches and most run much faster.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "BadBlockMgr.h"
#include "FuzzProgrammer.h"
#include "SchemeFuzz.h"
#include "SchemeBench.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using namespace fuzzsupport;

// The settings a scheme asks for when it is built (with the base settings for
// the table schemes), learned once per scheme; names only, so memory stays flat.
const std::vector<std::string>& settingsOf(u32 id) {
    static std::map<u32, std::vector<std::string>> known;
    auto it = known.find(id);
    if (it != known.end()) return it->second;
    std::vector<std::string> names;
    {
        bench::SchemeBench probe(id, geometryOf(id));
        probe.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        probe.host().setLeakCheck(false);
        if (isReadBack(id)) baseSettings(probe, id);
        probe.build();
        for (const auto& n : probe.host().settingQueries())
            if (n != "Bad block handling type") names.push_back(n);
    }
    return known.emplace(id, std::move(names)).first->second;
}

struct Reader {
    const u8* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    u8 byte() { return at < size ? data[at++] : 0; }
    u32 word() {
        u32 v = 0;
        for (int i = 0; i < 4; ++i) v |= u32(byte()) << (8 * i);
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
    if (size < 4 || registered().empty()) return 0;
    Reader in{data, size};
    const u32 pick = u32(in.byte()) | (u32(in.byte()) << 8);
    const u32 id = pick < 0x8000 && !readBack().empty() ? readBack()[pick % readBack().size()]
                                                        : registered()[pick % registered().size()];
    const u8 shape = in.byte();
    bench::Geometry g = geometryOf(id);
    // At most a quarter of the bench's blocks, as 32 blocks are of this device:
    // the image stays short of the device's end on the small benches too.
    g.img_blocks = 1 + (shape & 31) % std::max<u32>(1, g.dev_blocks / 4);
    const bool sameOnEvery = (shape & 0x80) != 0;
    const std::vector<std::string>& names = settingsOf(id);

    bench::SchemeBench b(id, g);
    b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    b.host().setLeakCheck(false);
    b.tolerateBadBlocks(id == 0);  // "None" places the image block for block
    if (isReadBack(id)) baseSettings(b, id);
    const u32 settings = in.byte() % 8;
    for (u32 k = 0; k < settings && !names.empty(); ++k) {
        const std::string& name = names[in.byte() % names.size()];
        b.setting(name, in.word());
    }
    const u32 bad = in.byte() % 9;
    std::vector<u32> badOf[4];
    for (u32 k = 0; k < bad; ++k) {
        const unsigned s = in.byte() % 4;
        const u32 blk = (u32(in.byte()) | (u32(in.byte()) << 8)) % g.dev_blocks;
        badOf[s].push_back(blk);
    }
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, badOf[s]);
    // The device pages: the input's next page for each page first asked of socket 0.
    const std::size_t pagesAt = in.at;
    const u32 pageBytes = g.pageBytes();
    std::map<std::tuple<u32, u32>, std::size_t> given;
    b.devices([&](unsigned s, u32 blk, u32 page) -> std::vector<u8> {
        if (s != 0 && !sameOnEvery) return {};
        auto it = given.find({blk, page});
        if (it == given.end()) it = given.emplace(std::make_tuple(blk, page), given.size()).first;
        const std::size_t from = pagesAt + it->second * pageBytes;
        if (from >= size) return {};
        std::vector<u8> bytes(pageBytes, 0xFF);
        for (std::size_t i = 0; i < pageBytes && from + i < size; ++i) bytes[i] = data[from + i];
        return bytes;
    });
    if (!b.build()) return 0;
    if (b.powerUp() == 0) b.program();
    fuzzsupport::AbortOnPlacementFault(b, id);
    return 0;
}
