// The scheme test bench: builds a bad block scheme by unique ID with a chosen
// geometry, per-socket bad blocks and host settings, runs the engine's
// power-up hand-over in its fixed order, then walks what the engine would
// program and records, per socket, which physical page receives which bytes.
//
// Every walk checks, whatever the scheme:
//  - no physical block receives two logical blocks,
//  - nothing lands on a socket's bad block or beyond the device,
//  - no page is programmed twice,
//  - every placed image page is where the translation says (the image page of
//    logical block b, page p lands on page p of the block b translates to).
// A test adds what it expects (a map, pages) and asserts on violations().
//
//     bench::SchemeBench b(0);                    // scheme None, this device
//     b.badBlocks(1, {3, 7});
//     ASSERT_EQ(b.build(), true);
//     EXPECT_EQ(b.powerUp(), 0);
//     b.program();
//     b.expectMap(1, {{3, 3}, {7, 7}});
//     EXPECT_TRUE(b.ok()) << b.report();
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "BBMgrImagePage.h"
#include "FlashProgAPI.h"
#include "SimHost.h"

namespace bench {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

/// A host for scheme tests: the simulated host firmware (settings by display
/// name, event log, raised errors, per-socket failure reports, host memory, the
/// job's selections and job info), linked to the hardware services while it
/// lives, on a simulated programmer (bus, board and FPGA registers) that is set
/// up on first use when the test has none of its own. All four sockets are
/// active when it is made.
class BenchHost : public sim::SimHost {
public:
    BenchHost();
    ~BenchHost() override;
    /// What SocketFailReport answers.
    void setReportAnswer(bool answer) {
        setReportPolicy(answer ? ReportPolicy::AlwaysTrue : ReportPolicy::AlwaysFalse);
    }

    /// Answer null to every MemAlloc from now on (false: back to normal).
    void failAlloc(bool on) { m_failAll = on; }
    void* MemAlloc(u32 bytes) override { return m_failAll ? nullptr : SimHost::MemAlloc(bytes); }

    /// While the host holds no image of its own (setImage), ImageBufGet copies
    /// from an image of `bytes` bytes that `gen` gives byte by byte.
    void imageSource(u64 bytes, std::function<u8(u64 offset)> gen);
    u32 ImageBufGet(u32 offset, u8** buffer, u32 length) override;

private:
    FlashProgAPI* m_previous;
    bool m_failAll = false;
    u64 m_sourceBytes = 0;
    std::function<u8(u64)> m_source;
};

/// Everything written to the debug text service since the last clear, as one text.
std::string DebugText();

/// The device geometry a scheme is built for. Defaults: this system's device,
/// 1024 blocks x 64 pages x (2048 + 64) bytes on an 8-bit bus, 20 bad blocks allowed.
struct Geometry {
    u32 dev_blocks = 1024;
    u32 img_blocks = 1024;
    u32 pages_per_blk = 64;
    u32 main_words = 2048;
    u32 spare_words = 64;
    u8 width = 8;
    u32 blk_bad_max = 20;
    /// Bytes per full page (main + spare).
    u32 pageBytes() const { return (width / 8u) * (main_words + spare_words); }
};

/// A scheme built straight from its Construct with a host that outlives it, so
/// that a test can look at the host after the scheme is gone. With
/// `hostReturns` the host records errors and returns; otherwise an error that
/// ends the construction leaves `scheme` null.
template <class Host = BenchHost>
struct Direct {
    Host host;
    BadBlockMgr* scheme = nullptr;

    explicit Direct(BadBlockMgr::BBSchemeCtor ctor, const Geometry& g = {}, bool hostReturns = false) {
        if (hostReturns) host.setErrorMode(BenchHost::ErrorMode::Return);
        BadBlockMgr::BB_SCHEME_PARAMS p{};
        p.dev_blocks = g.dev_blocks;
        p.img_blocks = g.img_blocks;
        p.pages_per_blk = g.pages_per_blk;
        p.blk_bad_max = g.blk_bad_max;
        p.page_size = g.main_words;
        p.spare_sz = g.spare_words;
        p.prog_api_p = &host;
        p.dev_width = g.width;
        try {
            scheme = ctor(&p);
        } catch (const HostErrorAbort&) {
            scheme = nullptr;
        }
    }
    ~Direct() { destroy(); }
    Direct(const Direct&) = delete;
    Direct& operator=(const Direct&) = delete;
    void destroy() {
        if (scheme != nullptr) scheme->DeleteObj();
        scheme = nullptr;
    }
};

/// Where a programmed page's bytes came from.
struct PlacedPage {
    u32 log_blk;           ///< the logical block being programmed
    u32 page;              ///< page within the block
    bool from_image;       ///< the bytes are the image's own (a pointer into the window)
    u64 image_offset;      ///< byte offset in the image when from_image
    u32 length;            ///< bytes programmed
    std::vector<u8> data;  ///< a copy of the bytes when they are the scheme's own
};

class SchemeBench {
public:
    explicit SchemeBench(u32 uniqueId, Geometry geometry = {});
    ~SchemeBench();
    SchemeBench(const SchemeBench&) = delete;
    SchemeBench& operator=(const SchemeBench&) = delete;

    // --- set-up ---------------------------------------------------------------------
    /// Bad blocks of socket index s (0..3), in any order.
    SchemeBench& badBlocks(unsigned socket, std::vector<u32> blocks);
    /// A host setting by display name.
    SchemeBench& setting(const std::string& name, u32 value);
    /// A text setting by display name (what SFStringGet answers).
    SchemeBench& text(const std::string& name, const std::string& value);
    /// Active sockets, bit i = socket index i (default all four).
    SchemeBench& activeMask(u8 mask);
    /// Image byte at a given offset (default: a pattern that differs from page to page).
    SchemeBench& imageGenerator(std::function<u8(u64 offset)> gen);
    /// Blocks per image window handed to PageDataGet (default 1).
    SchemeBench& windowBlocks(u32 blocks);
    /// Only the first n logical blocks carry image data (default: all the scheme programs).
    SchemeBench& imageBlocks(u32 blocks);
    /// For schemes that do not manage bad blocks (None): placing a block on a
    /// bad block is no violation.
    SchemeBench& tolerateBadBlocks(bool on = true);
    /// For schemes that write the image shifted: the image page handed for
    /// logical page (blk, page) is image page blk x pages + page + `pages`.
    SchemeBench& imagePageShift(u32 pages) {
        m_imageShift = pages;
        return *this;
    }
    /// What the devices hold before the job: the bytes (a full page) of page
    /// `page` of physical block `blk` on socket s; an empty answer reads as an
    /// erased page. With a reader set, powerUp runs the scheme's own power-up
    /// scan (the mark style it answers: table pages or page checks) as the
    /// engine does, before the hand-over; when the scheme fills the bad block
    /// info, that map replaces the factory marks of badBlocks (which stay the
    /// devices' real bad blocks for the checks).
    using DeviceReader = std::function<std::vector<u8>(unsigned socket, u32 blk, u32 page)>;
    SchemeBench& devices(DeviceReader reader);

    FlashProgAPI& api() { return m_host; }
    BenchHost& host() { return m_host; }
    const Geometry& geometry() const { return m_geo; }
    BadBlockMgr* scheme() { return m_scheme; }
    /// The image bytes of one page, as the generator gives them.
    std::vector<u8> imagePage(u32 log_blk, u32 page) const;

    // --- the engine's steps ------------------------------------------------------------
    /// Construct by unique ID (through the setting "Bad block handling type"),
    /// then GetBadBlockMarkOffset, Initialize and NewImageDataNotify, as the
    /// engine's Initialize does. False when no scheme was built. The host's
    /// ImageBufGet serves the image of m_img_blocks blocks that the windows show.
    bool build();
    /// The power-up hand-over in its fixed order: GetBlocksToMarkBad (blocks it
    /// names are added to the map unless it answers 2), NewDevicesNotify,
    /// ReportBadBlock per bad block (ascending, with the mask of the sockets on
    /// which it is bad), ReportBackBadBlock, PostBadBlockInfo, BadBlocksReadNotify.
    /// Answers BadBlocksReadNotify's result (-1 when a step ended with an error).
    int powerUp();
    /// Walks what the engine would program: every selected logical block below
    /// NumBlocksProgGet is translated; each page's data is asked of PageDataGet
    /// and recorded per socket. The host's current operation is PROGRAM from
    /// then on. Runs the checks. False when a step ended with an error.
    bool program();

    // --- what the scheme did -----------------------------------------------------------
    /// The translation of a logical block (as the walk saw it).
    const std::map<u32, std::array<u32, 4>>& translations() const { return m_translations; }
    /// Pages programmed on socket s: physical page index (block x pages + page) -> source.
    const std::map<u64, PlacedPage>& placed(unsigned socket) const { return m_placed[socket]; }
    /// The bytes physical page (blk, page) of socket s received; empty when none.
    std::vector<u8> pageBytes(unsigned socket, u32 phys_blk, u32 page) const;
    /// The bad block info map handed to ReportBackBadBlock (one byte per block).
    const std::vector<u8>& badBlockMap() const { return m_map; }
    /// The scheme's answer to GetBlocksToMarkBad and its lists.
    int markBadMode() const { return m_markMode; }
    std::vector<u32> markList(unsigned socket) const;

    // --- expectations ----------------------------------------------------------------------
    /// Expected translation on socket s: logical -> physical.
    void expectMap(unsigned socket, const std::map<u32, u32>& logToPhys);
    /// Expected bytes of physical page (blk, page) on socket s (a prefix compare).
    void expectPage(unsigned socket, u32 phys_blk, u32 page, const std::vector<u8>& bytes);
    /// Pass when no check and no expectation failed.
    bool ok() const { return m_violations.empty(); }
    const std::vector<std::string>& violations() const { return m_violations; }
    /// The violations, one per line (for test failure messages).
    std::string report() const;
    /// Record a failure (used by the checks and expectations).
    void violation(std::string what);

private:
    bool isBad(unsigned socket, u32 blk) const;
    /// The scheme's own power-up scan (see devices); true when it filled m_map.
    bool schemeScan();
    std::vector<u16> deviceWords(unsigned s, u32 blk, u32 page) const;
    bool socketActive(unsigned s) const { return (m_active >> s) & 1u; }
    void fillWindow(u32 first_blk, u32 blocks);
    void recordPage(unsigned s, u32 log_blk, u32 page, u32 phys, const u8* data, u32 bytes);

    Geometry m_geo;
    u32 m_id;
    BenchHost m_host;
    BadBlockMgr* m_scheme = nullptr;
    std::set<u32> m_bad[4];
    u8 m_active = 0x0F;
    std::function<u8(u64)> m_gen;
    u32 m_windowBlocks = 1;
    std::optional<u32> m_imageBlocks;
    bool m_tolerateBad = false;
    u32 m_imageShift = 0;
    DeviceReader m_reader;

    std::vector<u8> m_map;
    int m_markMode = 2;
    int m_markCnt[4] = {0, 0, 0, 0};
    u32* m_markLists[4] = {nullptr, nullptr, nullptr, nullptr};
    std::vector<u8> m_markPage;
    int m_markPageCnt = 0;

    std::vector<u8> m_window;
    ImagePageInfo m_info{};
    std::map<u32, std::array<u32, 4>> m_translations;
    std::map<u64, PlacedPage> m_placed[4];
    std::vector<std::string> m_violations;
};

}  // namespace bench
