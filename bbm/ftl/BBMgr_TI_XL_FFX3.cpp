#include "ftl/BBMgr_TI_XL_FFX3.h"

#include "BBMgrPlatform.h"
#include "ftl/FtlSupport.h"
#include "mpf/PartitionMap.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_TI_XL_FFX3";

const ftl::Fx3Variant kVariant{kFile, "BBMgr_TI_XL_FFX3", false, true, false, {}};
}  // namespace

BBMGR_REGISTER_SCHEME(TI_XL_FFX3, 141, "TI X-Loader and FFX3.0", kFile, &BBMgr_TI_XL_FFX3::Construct)

BBMgr_TI_XL_FFX3::BBMgr_TI_XL_FFX3(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                                   u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                   u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                   u32 bbmark_offset)
    : FlashFX3Scheme(kVariant, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p,
                     dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                     bbmark_offset) {}

BadBlockMgr* BBMgr_TI_XL_FFX3::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_TI_XL_FFX3>(params); }

BBMgr_TI_XL_FFX3::~BBMgr_TI_XL_FFX3() = default;

// --- set-up --------------------------------------------------------------------------------------

void BBMgr_TI_XL_FFX3::Initialize() {
    BadBlockMgr::Initialize();
    m_refused = false;
    const auto setting = [&](const char* name, u32& member) {
        u32 v = 0;
        if (m_prog_api_p->SFValueGet(name, &v)) member = v;
    };
    setting("TI Parition: 1st Image Start Block", m_img1_start);
    setting("TI Partition: 2nd Image Start Block", m_img2_start);
    setting("TI Partition: FS Image Start Block", m_fs_start);
    setting("TI Partition: 1st Image Code Size (blocks)", m_img1_size);
    setting("TI Partition: 2nd Image Code Size (blocks)", m_img2_size);
    ftl::Post(*this, "1st ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_img1_start),
              static_cast<int>(m_img1_size));
    ftl::Post(*this, "2nd ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_img2_start),
              static_cast<int>(m_img2_size));
    ftl::Post(*this, "FFX ptn, start at blk #%d\n", static_cast<int>(m_fs_start));

    if (!(m_img1_start < m_img2_start && m_img2_start < m_fs_start))
        return Refuse(__LINE__, "Image 1 followed by 2 then File System");
    // An image larger than its partition would run into the next one (the
    // padding would wrap round to a huge count and never fail a socket).
    if (m_img1_size > m_img2_start - m_img1_start)
        return Refuse(__LINE__, "Image 1 (%u blocks) does not fit the %u blocks from block %u to image 2",
                      static_cast<unsigned>(m_img1_size), static_cast<unsigned>(m_img2_start - m_img1_start),
                      static_cast<unsigned>(m_img1_start));
    if (m_img2_size > m_fs_start - m_img2_start)
        return Refuse(__LINE__, "Image 2 (%u blocks) does not fit the %u blocks from block %u to the file system",
                      static_cast<unsigned>(m_img2_size), static_cast<unsigned>(m_fs_start - m_img2_start),
                      static_cast<unsigned>(m_img2_start));
    if (m_fs_start >= m_dev_blocks)
        return Refuse(__LINE__, "The file system start block %u lies past the device's %u blocks",
                      static_cast<unsigned>(m_fs_start), static_cast<unsigned>(m_dev_blocks));
    // The flash layer takes the reserve the map page announces (3/128 of the
    // partition); the replacements come from the engine's reserve, so the two
    // must be the same blocks.
    if (m_blk_bad_max != PartitionReserve())
        return Refuse(__LINE__,
                      "BB: max allowed is %u, but the file system partition of %u blocks has a reserve of %u blocks",
                      static_cast<unsigned>(m_blk_bad_max), static_cast<unsigned>(m_dev_blocks - m_fs_start),
                      static_cast<unsigned>(PartitionReserve()));
    if (std::uint64_t{m_fs_start} + m_blk_bad_max > m_img_blocks)
        return Refuse(__LINE__, "Image blks (%u) end before the file system's user blocks (from block %u)",
                      static_cast<unsigned>(m_img_blocks), static_cast<unsigned>(m_fs_start + m_blk_bad_max));
    m_img1_pad = m_img2_start - m_img1_start - m_img1_size;
    m_img2_pad = m_fs_start - m_img2_start - m_img2_size;

    for (auto& map : m_img_map) {
        if (map.allocate(m_prog_api_p, m_dev_blocks)) continue;
        return Refuse(__LINE__, "Malloc is not successful.");
    }
    for (u32 b = m_img1_start + m_img1_size; b < m_img2_start; ++b)
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    for (u32 b = m_img2_start + m_img2_size; b < m_fs_start; ++b)
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);

    for (u32& n : BadBlockNum) n = 0;
    InitializeLayout();
}

// --- the images in front of the file system ---------------------------------------------------------

bool BBMgr_TI_XL_FFX3::Listed(u32 s, u32 blk) const {
    for (u32 i = 0; i < BadBlockNum[s]; ++i)
        if (m_bad_blk_list[s][i].bad_blk == blk) return true;
    return false;
}

BadBlockMgr::u32 BBMgr_TI_XL_FFX3::BadIn(u32 s, u32 from, u32 to) const {
    u32 n = 0;
    for (u32 i = 0; i < BadBlockNum[s]; ++i)
        if (m_bad_blk_list[s][i].bad_blk >= from && m_bad_blk_list[s][i].bad_blk < to) ++n;
    return n;
}

int BBMgr_TI_XL_FFX3::BadBlocksReadNotify() {
    m_built = 0;
    m_skip = 0;
    // The framework reports a socket with more bad blocks than its lists take
    // and cuts its list short: such a socket is never built from that list.
    u32 listed[MAX_SOCKET_NUM];
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) listed[s] = BadBlockNum[s];
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || m_refused) return result;
    bool stop = false;
    const auto refuse = [&](u32 s) {
        m_skip = static_cast<u8>(m_skip | (1u << s));
        if (!ftl::FailSocket(*this, s)) stop = true;
    };
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int dut = static_cast<int>(SocketNumChange(s + 1));
        if (listed[s] > m_blk_bad_max) {
            ftl::Post(*this, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                      static_cast<int>(listed[s]), dut, static_cast<int>(m_blk_bad_max));
            m_skip = static_cast<u8>(m_skip | (1u << s));
            continue;
        }
        // Half-open regions: a bad block at a region's first block belongs to
        // that region, so image 2's last block never reaches the file system.
        if (BadIn(s, 0, m_img1_start) > 0) {
            ftl::Post(*this,
                      "There are bad blocks in front of Image 1 (before block %d), which has no padding, on DUT%d \n",
                      static_cast<int>(m_img1_start), dut);
            refuse(s);
        } else if (BadIn(s, m_img1_start, m_img2_start) > m_img1_pad) {
            ftl::Post(*this,
                      "There are too many bad blocks in Image 1 on the device need:%d blocks of padding on DUT%d \n",
                      static_cast<int>(m_img1_pad), dut);
            refuse(s);
        } else if (BadIn(s, m_img2_start, m_fs_start) > m_img2_pad) {
            ftl::Post(*this,
                      "There are too many bad blocks in Image 2 on the device need:%d blocks of padding on DUT%d \n",
                      static_cast<int>(m_img2_pad), dut);
            refuse(s);
        }
    }
    if (stop) return 1;
    MapBlocks();
    return BMPBufferGenerate();
}

void BBMgr_TI_XL_FFX3::MapBlocks() {
    struct Region {
        u32 start, size, end;  // logical = physical first block, blocks placed, region end
    };
    const Region regions[] = {{0, m_img1_start, m_img1_start},
                              {m_img1_start, m_img1_size, m_img2_start},
                              {m_img2_start, m_img2_size, m_fs_start}};
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_img_map[s]) continue;
        for (u32 b = 0; b < m_fs_start; ++b) m_img_map[s][b] = mpf::kNoBlock;
        if ((m_skip >> s) & 1u) continue;
        for (const Region& r : regions) {
            u32 cand = r.start;
            for (u32 log = r.start; log < r.start + r.size; ++log) {
                while (cand < r.end && Listed(s, cand)) ++cand;
                // The padding checks keep every image inside its region.
                if (cand >= r.end) break;
                m_img_map[s][log] = cand++;
            }
        }
    }
}

// --- the file-system partition ------------------------------------------------------------------------

ftl::Fx3Fields BBMgr_TI_XL_FFX3::MapFields() const {
    const u32 reserve = PartitionReserve();
    ftl::Fx3Fields f;
    f.blocks = (m_dev_blocks - m_fs_start) - reserve;
    f.blockSize = (m_page_size * m_pages_per_blk) & 0xFFFFu;
    f.blockSizeCutFirst = true;
    f.pageSize = ftl::Fx3PageSizeCode(m_mainarea_sz_bytes);
    f.reserve = static_cast<u16>(reserve);
    return f;
}

ftl::Fx3Area BBMgr_TI_XL_FFX3::MapArea() const {
    ftl::Fx3Area a = FlashFX3Scheme::MapArea();
    a.regionStart = m_fs_start;
    return a;
}

bool BBMgr_TI_XL_FFX3::TranslateFront(u32 log, u32* phys) {
    if (log >= m_fs_start) return false;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
        phys[s] = Built(s) && m_img_map[s] ? m_img_map[s][log] : mpf::kNoBlock;
    return true;
}
