#include "SchemeBench.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "BBMgrPlatform.h"
#include "LM_Phapi.h"
#include "SimProgrammer.h"

namespace bench {

// =============================================================================
// BenchHost
// =============================================================================

namespace {
/// The simulated programmer behind every bench host of a test that has none of
/// its own: its bus answers the FPGA registers and the board. Never destroyed.
sim::SimProgrammer& Programmer() {
    // Built on the first call only. Since the object is never deleted, a bus installed from it
    // stays valid even for hosts that are destroyed during static destruction.
    static sim::SimProgrammer* prog = new sim::SimProgrammer();
    return *prog;
}
}  // namespace

// The previous host is read in the initializer list, before this one registers, so the destructor
// can link it again. A bus that the test installed beforehand is left in place.
BenchHost::BenchHost() : m_previous(LM_Phapi::HostGet()) {
    if (!hw::busInstalled()) Programmer().bus().install();
    setActiveMask(0x0F);
    LM_Phapi::LMRegisterAPI(this);
}

BenchHost::~BenchHost() {
    // If another host has registered since, the link belongs to that one and must not be touched.
    // Hosts destroyed in reverse order of creation therefore hand the link back step by step.
    if (LM_Phapi::HostGet() != this) return;
    if (m_previous != nullptr) {
        LM_Phapi::LMRegisterAPI(m_previous);
    } else {
        // Unlinked: the hardware services go back to their state at load, so
        // that nothing reaches a host that is gone.
        LM_Phapi::TestReset();
    }
}

void BenchHost::imageSource(u64 bytes, std::function<u8(u64)> gen) {
    m_sourceBytes = bytes;
    m_source = std::move(gen);
}

FlashProgAPI::u32 BenchHost::ImageBufGet(u32 offset, u8** buffer, u32 length) {
    if (!image().empty() || !m_source) return SimHost::ImageBufGet(offset, buffer, length);
    if (buffer == nullptr || *buffer == nullptr || offset >= m_sourceBytes) return 0;
    const u32 n = static_cast<u32>(std::min<u64>(length, m_sourceBytes - offset));
    for (u32 i = 0; i < n; ++i) (*buffer)[i] = m_source(u64(offset) + i);
    return n;
}

std::string DebugText() {
    std::string all;
    for (const auto& w : bbmgr_platform::RecentDebugWrites()) all += w;
    return all;
}

// =============================================================================
// SchemeBench
// =============================================================================

namespace {
/// The default image: every page differs from its neighbours.
inline u8 DefaultImageByte(u64 offset, u32 pageBytes) {
    // The sum is cut to its low byte. With 2112-byte pages, page 0 starts with 0x01 and page 1
    // with 0x9F. The page >> 8 term is needed because page * 0x9E repeats every 256 pages: page
    // 256 starts with 0x3C instead of 0x01 again.
    const u64 page = offset / pageBytes;
    return static_cast<u8>((offset % pageBytes) + page * 0x9Eu + (page >> 8) * 0x3Bu + 1u);
}
}  // namespace

SchemeBench::SchemeBench(u32 uniqueId, Geometry geometry) : m_geo(geometry), m_id(uniqueId) {
    // The ID reaches the scheme's construction through this host setting; the parameters filled in
    // build do not carry it.
    m_host.setValue("Bad block handling type", uniqueId);
}

SchemeBench::~SchemeBench() {
    // Runs before the members are destroyed, so the host whose address the scheme was given still
    // exists while the scheme is deleted.
    if (m_scheme != nullptr) m_scheme->DeleteObj();
}

SchemeBench& SchemeBench::badBlocks(unsigned socket, std::vector<u32> blocks) {
    // Repeated calls add to the set and duplicates collapse. A socket index above 3 is ignored
    // without a violation.
    if (socket < 4) m_bad[socket].insert(blocks.begin(), blocks.end());
    return *this;
}

SchemeBench& SchemeBench::setting(const std::string& name, u32 value) {
    m_host.setValue(name, value);
    return *this;
}

SchemeBench& SchemeBench::text(const std::string& name, const std::string& value) {
    m_host.setText(name, value);
    return *this;
}

SchemeBench& SchemeBench::activeMask(u8 mask) {
    // Kept here as well as in the host, because build, powerUp and program each set the host's
    // mask again from this copy.
    m_active = mask & 0x0F;
    m_host.setActiveMask(m_active);
    return *this;
}

SchemeBench& SchemeBench::imageGenerator(std::function<u8(u64)> gen) {
    m_gen = std::move(gen);
    return *this;
}

SchemeBench& SchemeBench::windowBlocks(u32 blocks) {
    // A window of 0 blocks could not hold the page being asked for, so 0 counts as 1.
    m_windowBlocks = blocks == 0 ? 1 : blocks;
    return *this;
}

SchemeBench& SchemeBench::imageBlocks(u32 blocks) {
    // A count above what the scheme programs is cut down in program; 0 leaves a walk that only
    // translates blocks.
    m_imageBlocks = blocks;
    return *this;
}

SchemeBench& SchemeBench::tolerateBadBlocks(bool on) {
    m_tolerateBad = on;
    return *this;
}

std::vector<u8> SchemeBench::imagePage(u32 log_blk, u32 page) const {
    const u32 pb = m_geo.pageBytes();
    // Widened before multiplying so that large images do not overflow 32 bits. Block 2, page 3 of
    // the default geometry starts at (2 * 64 + 3) * 2112 = 276672.
    const u64 base = (static_cast<u64>(log_blk) * m_geo.pages_per_blk + page) * pb;
    std::vector<u8> out(pb);
    for (u32 i = 0; i < pb; ++i) out[i] = m_gen ? m_gen(base + i) : DefaultImageByte(base + i, pb);
    return out;
}

bool SchemeBench::build() {
    m_host.setActiveMask(m_active);
    BadBlockMgr::BB_SCHEME_PARAMS params{};
    params.dev_blocks = m_geo.dev_blocks;
    params.img_blocks = m_geo.img_blocks;
    params.pages_per_blk = m_geo.pages_per_blk;
    params.blk_bad_max = m_geo.blk_bad_max;
    params.page_size = m_geo.main_words;
    params.spare_sz = m_geo.spare_words;
    params.prog_api_p = &m_host;
    params.dev_width = m_geo.width;
    const u32 pb = m_geo.pageBytes();
    m_host.imageSource(u64(m_geo.img_blocks) * m_geo.pages_per_blk * pb,
                       [this, pb](u64 offset) { return m_gen ? m_gen(offset) : DefaultImageByte(offset, pb); });
    try {
        m_scheme = BadBlockMgr::Construct(&params);
        if (m_scheme == nullptr) return false;
        m_scheme->GetBadBlockMarkOffset();
        m_scheme->Initialize();
        m_scheme->NewImageDataNotify();
    } catch (const HostErrorAbort&) {
        return false;
    }
    return true;
}

int SchemeBench::powerUp() {
    if (m_scheme == nullptr) {
        violation("powerUp: no scheme");
        return -1;
    }
    m_host.setActiveMask(m_active);
    m_map.assign(m_geo.dev_blocks, 0);
    for (unsigned s = 0; s < 4; ++s) {
        if (!socketActive(s)) continue;
        for (u32 b : m_bad[s]) {
            if (b < m_geo.dev_blocks) m_map[b] |= static_cast<u8>(1u << s);
        }
    }
    m_markPage.assign(m_geo.pageBytes(), 0xFF);
    for (unsigned s = 0; s < 4; ++s) {
        m_markCnt[s] = 0;
        m_markLists[s] = nullptr;
    }
    m_markPageCnt = 0;
    try {
        m_markMode = m_scheme->GetBlocksToMarkBad(m_markCnt, m_markLists, m_markPage.data(), &m_markPageCnt);
        if (m_markMode != 2) {
            for (unsigned s = 0; s < 4; ++s) {
                if (!socketActive(s) || m_markLists[s] == nullptr) continue;
                for (int i = 0; i < m_markCnt[s]; ++i) {
                    const u32 b = m_markLists[s][i];
                    if (b < m_geo.dev_blocks) m_map[b] |= static_cast<u8>(1u << s);
                }
            }
        }
        if (m_reader) schemeScan();
        m_scheme->NewDevicesNotify();
        for (u32 b = 0; b < m_geo.dev_blocks; ++b) {
            if (m_map[b] == 0) continue;
            if (m_scheme->ReportBadBlock(m_map[b], b) != 0) {
                violation("ReportBadBlock answered non-zero for block " + std::to_string(b));
                return -1;
            }
        }
        m_scheme->ReportBackBadBlock(m_map.data());
        m_scheme->PostBadBlockInfo();
        return m_scheme->BadBlocksReadNotify();
    } catch (const HostErrorAbort&) {
        return -1;
    }
}

SchemeBench& SchemeBench::devices(DeviceReader reader) {
    m_reader = std::move(reader);
    return *this;
}

std::vector<u16> SchemeBench::deviceWords(unsigned s, u32 blk, u32 page) const {
    const u32 wordBytes = m_geo.width / 8u;
    const u32 words = m_geo.main_words + m_geo.spare_words;
    std::vector<u8> bytes = m_reader(s, blk, page);
    bytes.resize(m_geo.pageBytes(), 0xFF);
    std::vector<u16> out(words);
    for (u32 w = 0; w < words; ++w)
        // The undriven upper byte of an 8-bit device reads high, as on the programmer.
        out[w] = wordBytes == 2 ? static_cast<u16>(bytes[2 * w] | (bytes[2 * w + 1] << 8))
                                : static_cast<u16>(0xFF00 | bytes[w]);
    return out;
}

bool SchemeBench::schemeScan() {
    // As the engine: the scan starts, the scheme's pages are read on every
    // socket, the scheme judges them and may hand its own map over.
    const BB_MARK_STYLE_E style = m_scheme->BB_QueryStyle();
    m_scheme->BB_InitialHandleBBMark();
    const u32 words = m_geo.main_words + m_geo.spare_words;
    if (style == BBMARK_TABLE) {
        for (int i = 0; i < m_scheme->BB_TableGetNumPages(); ++i) {
            int blk = 0, page = 0;
            m_scheme->BB_TableQueryPage(i, blk, page);
            if (blk < 0 || static_cast<u32>(blk) >= m_geo.dev_blocks || page < 0 ||
                static_cast<u32>(page) >= m_geo.pages_per_blk) {
                violation("table page beyond the device: block " + std::to_string(blk));
                continue;
            }
            std::vector<u16> read[4];
            u16* pages[4];
            for (unsigned s = 0; s < 4; ++s) {
                read[s] = deviceWords(s, static_cast<u32>(blk), static_cast<u32>(page));
                pages[s] = read[s].data();
            }
            if (m_scheme->BB_TableAnalyzeResult(i, pages) == 0) break;
        }
    } else if (style == BBMARK_PAGECHECK) {
        std::vector<u16> expect(words), mask(words), result(words);
        for (u32 b = 0; b < m_geo.dev_blocks; ++b) {
            for (int k = 0; k < m_scheme->BB_MarkGetNumPages(static_cast<int>(b)); ++k) {
                int page = 0;
                std::fill(expect.begin(), expect.end(), u16(0xFFFF));
                std::fill(mask.begin(), mask.end(), u16(0));
                m_scheme->BB_MarkQueryPage(k, static_cast<int>(b), page, expect.data(), mask.data());
                std::fill(result.begin(), result.end(), u16(0));
                for (unsigned s = 0; s < 4; ++s) {
                    if (!socketActive(s)) continue;
                    const std::vector<u16> w = deviceWords(s, b, static_cast<u32>(page));
                    for (u32 x = 0; x < words; ++x)
                        if ((w[x] ^ expect[x]) & ~mask[x] & 0xFFFF) result[x] = static_cast<u16>(result[x] | (1u << s));
                }
                m_scheme->BB_MarkAnalyzePageResult(k, static_cast<int>(b), result.data());
            }
        }
    } else {
        return false;
    }
    std::vector<u8> info(m_geo.dev_blocks, 0);
    if (!m_scheme->BB_GetBadBlockInfo(info.data())) return false;
    for (u32 b = 0; b < m_geo.dev_blocks; ++b) m_map[b] = static_cast<u8>(info[b] & m_active);
    return true;
}

std::vector<u32> SchemeBench::markList(unsigned socket) const {
    std::vector<u32> out;
    // Reads through the pointers kept from powerUp, not from a copy. Blocks beyond the device,
    // which powerUp leaves out of the map, do appear here.
    if (socket >= 4 || m_markLists[socket] == nullptr) return out;
    for (int i = 0; i < m_markCnt[socket]; ++i) out.push_back(m_markLists[socket][i]);
    return out;
}

bool SchemeBench::isBad(unsigned socket, u32 blk) const {
    // Once powerUp has sized the map, it decides, including blocks the scheme itself named. Before
    // that, or for a block outside the map, the test's own list is used.
    return blk < m_map.size() ? ((m_map[blk] >> socket) & 1u) != 0 : m_bad[socket].count(blk) != 0;
}

void SchemeBench::fillWindow(u32 first_blk, u32 blocks) {
    const u32 pb = m_geo.pageBytes();
    const u64 bytes = static_cast<u64>(blocks) * m_geo.pages_per_blk * pb;
    const u64 base = static_cast<u64>(first_blk) * m_geo.pages_per_blk * pb;
    m_window.assign(bytes, 0);
    if (m_gen) {
        for (u64 i = 0; i < bytes; ++i) m_window[i] = m_gen(base + i);
    } else {
        // DefaultImageByte page by page: the page term is the same for every byte of a page.
        for (u64 at = 0; at < bytes; at += pb) {
            const u8 first = DefaultImageByte(base + at, pb);  // the page's byte 0 (base is page aligned)
            for (u32 i = 0; i < pb && at + i < bytes; ++i) m_window[at + i] = static_cast<u8>(first + i);
        }
    }
    m_info = ImagePageInfo{};
    m_info.beg_data_p = m_window.data();
    m_info.end_data_p = m_window.data() + bytes - 1;
    m_info.beg_addr_lo = static_cast<u32>(base);
    m_info.beg_addr_hi = static_cast<u32>(base >> 32);
    m_info.beg_sector = first_blk;
    m_info.num_sectors = blocks;
}

void SchemeBench::recordPage(unsigned s, u32 log_blk, u32 page, u32 phys, const u8* data, u32 bytes) {
    const u64 key = static_cast<u64>(phys) * m_geo.pages_per_blk + page;
    // Named only when something is wrong: most pages are fine, and the text costs more than the page.
    auto where = [&] {
        std::ostringstream w;
        w << "socket " << s << " logical " << log_blk << " page " << page << " -> physical " << phys;
        return w.str();
    };
    if (m_placed[s].count(key) != 0) {
        violation("page programmed twice: " + where() + " (first by logical " +
                  std::to_string(m_placed[s][key].log_blk) + ")");
        return;
    }
    PlacedPage placed{log_blk, page, false, 0, bytes, {}};
    const u8* winBeg = m_window.data();
    const u8* winEnd = m_window.data() + m_window.size();
    const auto addr = reinterpret_cast<std::uintptr_t>(data);
    if (!m_window.empty() && addr >= reinterpret_cast<std::uintptr_t>(winBeg) &&
        addr < reinterpret_cast<std::uintptr_t>(winEnd)) {
        placed.from_image = true;
        placed.image_offset = (static_cast<u64>(m_info.beg_addr_hi) << 32 | m_info.beg_addr_lo) +
                              static_cast<u64>(data - winBeg);
        const u64 expected =
            (static_cast<u64>(log_blk) * m_geo.pages_per_blk + page + m_imageShift) * m_geo.pageBytes();
        if (placed.image_offset != expected) {
            violation("image page at offset " + std::to_string(placed.image_offset) + " placed on " + where() +
                      " (expected offset " + std::to_string(expected) + ")");
        }
        if (static_cast<u64>(winEnd - data) < bytes) violation("page data runs past the window: " + where());
    } else {
        placed.data.assign(data, data + bytes);
    }
    m_placed[s].emplace(key, std::move(placed));
}

bool SchemeBench::program() {
    if (m_scheme == nullptr) {
        violation("program: no scheme");
        return false;
    }
    m_host.setActiveMask(m_active);
    // The host names its operation while it programs (some schemes look).
    m_host.setCurOp(HostOp::PROGRAM);
    m_translations.clear();
    for (auto& p : m_placed) p.clear();
    std::map<u32, u32> owner[4];  // physical block -> logical block, per socket
    try {
        const u32 blocks = m_scheme->NumBlocksProgGet();
        const u32 imageBlocks = std::min(blocks, m_imageBlocks.value_or(blocks));
        const u32 wordBytes = m_geo.width / 8u;
        u32 windowFirst = 0, windowCount = 0;
        for (u32 log = 0; log < blocks; ++log) {
            if (!m_host.SectorSelectGet(SECTOR_SEL_PROGRAM, log)) continue;
            std::array<u32, 4> phys{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
            m_scheme->BlockNumTranslate(log, phys.data());
            m_translations[log] = phys;
            std::array<bool, 4> usable{};
            for (unsigned s = 0; s < 4; ++s) {
                if (!socketActive(s) || phys[s] == 0xFFFFFFFFu) continue;
                const std::string what = "socket " + std::to_string(s) + " logical " + std::to_string(log) +
                                         " -> physical " + std::to_string(phys[s]);
                if (phys[s] >= m_geo.dev_blocks) {
                    violation("block beyond the device: " + what);
                    continue;
                }
                if (!m_tolerateBad && isBad(s, phys[s])) violation("block on a bad block: " + what);
                auto [it, fresh] = owner[s].emplace(phys[s], log);
                if (!fresh) violation("two logical blocks on one physical block: " + what + " (also logical " +
                                      std::to_string(it->second) + ")");
                usable[s] = true;
            }
            if (log >= imageBlocks) continue;
            if (log < windowFirst || log >= windowFirst + windowCount) {
                windowFirst = log;
                windowCount = std::min(m_windowBlocks, imageBlocks - log);
                fillWindow(windowFirst, windowCount);
            }
            for (u32 page = 0; page < m_geo.pages_per_blk; ++page) {
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
                u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
                m_scheme->PageDataGet(log, page, mode, data, m_info);
                const u32 bytes = m_scheme->NumWordsProgPerPageGet(log, page) * wordBytes;
                for (unsigned s = 0; s < 4; ++s) {
                    if (!usable[s]) continue;
                    const u8* d = nullptr;
                    if (mode == BadBlockMgr::DATA_MODE_GANG) {
                        d = data[0];
                    } else if (mode == BadBlockMgr::DATA_MODE_SET) {
                        d = data[s];
                    } else {
                        violation("PageDataGet answered mode " + std::to_string(mode));
                        break;
                    }
                    if (d != nullptr) recordPage(s, log, page, phys[s], d, bytes);
                }
            }
        }
    } catch (const HostErrorAbort&) {
        return false;
    }
    return true;
}

std::vector<u8> SchemeBench::pageBytes(unsigned socket, u32 phys_blk, u32 page) const {
    if (socket >= 4) return {};
    auto it = m_placed[socket].find(static_cast<u64>(phys_blk) * m_geo.pages_per_blk + page);
    if (it == m_placed[socket].end()) return {};
    const PlacedPage& p = it->second;
    if (!p.from_image) return p.data;
    std::vector<u8> out(p.length);
    // Image bytes are generated again from the offset because the window may have moved on. The
    // generator must therefore give the same byte for the same offset each time.
    for (u32 i = 0; i < p.length; ++i) {
        out[i] = m_gen ? m_gen(p.image_offset + i) : DefaultImageByte(p.image_offset + i, m_geo.pageBytes());
    }
    return out;
}

void SchemeBench::expectMap(unsigned socket, const std::map<u32, u32>& logToPhys) {
    for (const auto& [log, phys] : logToPhys) {
        // Only the listed blocks are compared. One that was not selected has no entry and counts
        // as a violation.
        auto it = m_translations.find(log);
        if (it == m_translations.end()) {
            violation("expected logical " + std::to_string(log) + " to be translated");
            continue;
        }
        if (it->second[socket] != phys) {
            violation("socket " + std::to_string(socket) + " logical " + std::to_string(log) + ": physical " +
                      std::to_string(it->second[socket]) + ", expected " + std::to_string(phys));
        }
    }
}

void SchemeBench::expectPage(unsigned socket, u32 phys_blk, u32 page, const std::vector<u8>& bytes) {
    const std::vector<u8> got = pageBytes(socket, phys_blk, page);
    const std::string where = "socket " + std::to_string(socket) + " physical " + std::to_string(phys_blk) +
                              " page " + std::to_string(page);
    if (got.empty()) {
        violation("expected page not programmed: " + where);
        return;
    }
    // An empty expectation passes for any page that was programmed with at least one byte.
    if (got.size() < bytes.size() || !std::equal(bytes.begin(), bytes.end(), got.begin())) {
        violation("page bytes differ: " + where);
    }
}

void SchemeBench::violation(std::string what) { m_violations.push_back(std::move(what)); }

std::string SchemeBench::report() const {
    std::string out;
    for (const auto& v : m_violations) out += v + "\n";
    return out;
}

}  // namespace bench
