#include "BBMgr_Motorola_NAND.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "BBMgrPlatform.h"
#include "HammingWord16.h"
#include "SpecialMarkTable.h"
#include "mpf/ProgramSelection.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Motorola_NAND";
constexpr BadBlockMgr::u32 kNoBlock = 0xFFFFFFFFu;
constexpr BadBlockMgr::u32 kTables = 5;
constexpr BadBlockMgr::u32 kCodeAt = 40;  ///< spare byte of the first code
constexpr BadBlockMgr::u32 kMarkCodes = 64;
}  // namespace

BBMGR_REGISTER_SCHEME(Motorola_NAND, 174, "Motorola NAND", kFile, &BBMgr_Motorola_NAND::Construct)

BadBlockMgr* BBMgr_Motorola_NAND::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Motorola_NAND>(params);
}

BBMgr_Motorola_NAND::~BBMgr_Motorola_NAND() {
    delete[] m_blank_page;
    m_blank_page = nullptr;
    m_bbt_p.Release();
    m_bbm_p.Release();
    m_page_p.Release();
    if (m_prog_api_p != nullptr) bbm_mark::FreeMarkTable(*this, m_special_bbmark);
}

BadBlockMgr::u32 BBMgr_Motorola_NAND::NumBlocksProgGet() {
    const u32 room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return std::min(m_img_blocks, room);
}

// --- initialisation ---------------------------------------------------------------------

void BBMgr_Motorola_NAND::Initialize() {
    BadBlockMgr::Initialize();
    m_ready = m_built = false;
    const u32 n = m_dev_blocks;
    const u32 M = m_mainarea_sz_bytes;
    const u32 F = m_full_page_bytes;
    m_bbt_page_cnt = (n + 4 * M - 1) / (4 * M);
    // One map page per M / 2 blocks, rounded up (so that every block has its
    // entry), and never fewer than the target has always been given.
    const u32 q = 2 * n / M;
    const u32 legacy = q + (q < 1024 && m_page_size > 512 ? 1 : 0);
    m_bbm_page_cnt = std::max((2 * n + M - 1) / M, legacy);

    const char* refusal = nullptr;
    char text[160];
    const u32 chunks = M / 512;
    if (m_img_blocks > n) {
        refusal = "Image blks exceed device blks";
    } else if (n > kMaxBlocks) {
        refusal = "BBM table is larger than one block";
    } else if (m_img_blocks < n) {
        std::snprintf(text, sizeof text,
                      "The image must cover the device (%u of %u blocks): the tables follow its last block",
                      static_cast<unsigned>(m_img_blocks), static_cast<unsigned>(n));
        refusal = text;
    } else if (n < m_blk_bad_max + kTables + 1 || M < 512) {
        refusal = "The device has no room for the reserve and the five table blocks.";
    } else if (m_spare_sz_bytes < 64 || kCodeAt + 3 * chunks + m_marker_len > m_spare_sz_bytes) {
        std::snprintf(text, sizeof text,
                      "The spare area (%u bytes) has no room for the table codes and the marker (at least 64 bytes)",
                      static_cast<unsigned>(m_spare_sz_bytes));
        refusal = text;
    } else if (m_bbt_page_cnt > m_pages_per_blk || m_bbm_page_cnt > m_pages_per_blk) {
        refusal = "BBM table is larger than one block";
    }
    if (refusal != nullptr) {
        mpf::DeselectAll(*this);
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, refusal);
        return;
    }

    if (m_blank_page == nullptr) {
        m_blank_page = new (std::nothrow) u8[F];
        if (m_blank_page == nullptr) {
            m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Unable to allocate Blank Page memory");
            return;
        }
    }
    std::memset(m_blank_page, 0xFF, F);
    if (!m_bbm_p.Take(m_prog_api_p, m_bbm_page_cnt * F, kFile, "", "Unable to allocate BBM table memory")) return;
    if (!m_bbt_p.Take(m_prog_api_p, m_bbt_page_cnt * F, kFile, "", "Unable to allocate BBT table memory")) return;
    if (!m_page_p.Take(m_prog_api_p, F, kFile, "table pages")) return;
    if (m_special_bbmark == nullptr) {
        m_special_bbmark = bbm_mark::NewMarkTable(*this, kMarkCodes, __LINE__, kFile);
        if (m_special_bbmark == nullptr) return;
        BuildMarkPattern();
    }
    m_ready = true;
}

void BBMgr_Motorola_NAND::BuildMarkPattern() {
    u32 valid = 0, offset = 0, masks = 0;
    m_prog_api_p->SFValueGet("Special BB Mark Valid", &valid);
    m_prog_api_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_prog_api_p->SFValueGet("Bad Block Mark Masks", &masks);
    u16* t = m_special_bbmark;
    if (valid != 0 && offset >= kMarkCodes - 1) {
        char text[120];
        std::snprintf(text, sizeof text, "Bad Block Marker Offset %u is out of range (0 to %u).",
                      static_cast<unsigned>(offset), static_cast<unsigned>(kMarkCodes - 2));
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, text);
        return;
    }
    if (m_dev_width == 8) {
        t[0] = SPBBMARK_LOW_AND;
        if (m_page_size == 512) t[5] = SPBBMARK_LOW_AND;
        if (valid != 0) t[offset] = SPBBMARK_LOW_AND;
    } else if (m_dev_width == 16) {
        t[0] = SPBBMARK_WORD_AND;
        if (m_page_size == 256) t[5] = SPBBMARK_WORD_AND;
        if (valid != 0) {
            t[offset] = SPBBMARK_WORD_AND;
            if (masks == 1 || masks == 2) {
                const u16 c = masks == 1 ? SPBBMARK_LOW_AND : SPBBMARK_HIGH_AND;
                t[offset] = t[0] = c;
                if (m_page_size == 256) t[5] = c;
            }
        }
    } else {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
    }
}

// --- power-up: replacements and tables ----------------------------------------------------------

bool BBMgr_Motorola_NAND::Good(unsigned s, u32 b) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    const u32 n = std::min(BadBlockNum[s], m_blk_bad_max);
    for (u32 k = 0; k < n; ++k)
        if (list[k].bad_blk == b) return false;
    return true;
}

BadBlockMgr::u32 BBMgr_Motorola_NAND::TableBlock(unsigned s, u32 k) const {
    u32 count = 0;
    for (u32 b = m_dev_blocks; b-- > 0;) {
        if (!Good(s, b)) continue;
        if (++count == k + 1) return b;
    }
    return kNoBlock;
}

BadBlockMgr::u32 BBMgr_Motorola_NAND::FindReplacement(u32 /*block*/, u16 index, int socket) {
    u32 count = 0;
    for (u32 b = m_dev_blocks - m_blk_bad_max - kTables; b < m_dev_blocks; ++b) {
        if (!Good(static_cast<unsigned>(socket), b)) continue;
        if (++count == u32{index} + 1) return b;
    }
    return kNoBlock;
}

void BBMgr_Motorola_NAND::UPDATE_BBT(u32 block, u8* table) {
    const u32 M = m_mainarea_sz_bytes;
    const u32 page = block / (4 * M);
    if (page >= m_bbt_page_cnt) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Bad BBT table");
        return;
    }
    u8* p = table + page * m_full_page_bytes;
    if (m_dev_width == 16) {
        // One bus word per 8 blocks, its high byte at the even offset.
        const u32 word = (block / 8) % (M / 2);
        const u32 bit = 2 * (block % 8);
        u8& byte = bit >= 8 ? p[2 * word] : p[2 * word + 1];
        byte = static_cast<u8>(byte & ~(0x03u << (bit % 8)));
    } else {
        u8& byte = p[(block / 4) % M];
        byte = static_cast<u8>(byte & ~(0x03u << (2 * (block % 4))));
    }
}

void BBMgr_Motorola_NAND::UPDATE_BBM(u32 block, u8* map, u32 replacement) {
    const u32 M = m_mainarea_sz_bytes;
    const u32 page = block / (M / 2);
    if (page >= m_bbm_page_cnt) return;
    u8* p = map + page * m_full_page_bytes + (2 * block) % M;
    const u32 offset = (replacement - (m_dev_blocks - m_blk_bad_max - kTables)) & 0xFFFFu;
    if (m_dev_width == 16) {
        p[0] = static_cast<u8>(offset >> 8);
        p[1] = static_cast<u8>(offset);
    } else {
        p[0] = static_cast<u8>(offset);
        p[1] = static_cast<u8>(offset >> 8);
    }
}

void BBMgr_Motorola_NAND::InsertTableMarker(u32 block, u8* page) {
    const u32 x = NumBlocksProgGet();
    const char* markers[kTables] = {NFI_MARKER, BBT0_MARKER, BBT1_MARKER, BBM0_MARKER, BBM1_MARKER};
    if (block + kTables < x || block >= x) return;
    page[m_mainarea_sz_bytes + 1] = 0x00;
    std::memcpy(page + m_full_page_bytes - m_marker_len, markers[block - (x - kTables)], m_marker_len);
}

void BBMgr_Motorola_NAND::MapTableGenerate() {
    if (m_dev_blocks > kMaxBlocks) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "BBM table is larger than one block");
        return;
    }
    const u32 lastData = m_dev_blocks - m_blk_bad_max - kTables - 1;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_failed[s] = false;
        std::memset(m_bbm_p[s], 0xFF, m_bbm_page_cnt * m_full_page_bytes);
        std::memset(m_bbt_p[s], 0xFF, m_bbt_page_cnt * m_full_page_bytes);
        BadBlkTable* list = m_bad_blk_list[s];
        const u32 n = std::min(BadBlockNum[s], m_blk_bad_max);
        const u32 lowestTable = TableBlock(s, kTables - 1);
        for (u32 j = 0; j < n; ++j) {
            const u32 b = list[j].bad_blk;
            list[j].rep_blk = 0;
            UPDATE_BBT(b, m_bbt_p[s]);
            if (b > lastData) continue;
            const u32 r = FindReplacement(b, static_cast<u16>(j), static_cast<int>(s));
            if (r == kNoBlock || lowestTable == kNoBlock || r >= lowestTable) {
                // The reserve and the tables would meet: the block has no sound place.
                if (!m_failed[s]) {
                    char text[120];
                    std::snprintf(text, sizeof text, "No replacement block for bad block %u on Skt%d",
                                  static_cast<unsigned>(b), static_cast<int>(SocketNumChange(s + 1)));
                    m_prog_api_p->EvtLogPost(text);
                    (void)m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
                }
                m_failed[s] = true;
                continue;
            }
            list[j].rep_blk = r;
            UPDATE_BBM(b, m_bbm_p[s], r);
        }
    }
}

int BBMgr_Motorola_NAND::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    m_built = false;
    if (result == 0 && m_ready) {
        const u32 x = NumBlocksProgGet();
        for (u32 b = x - kTables; b < x; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, 1);
        for (u32 b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
            m_prog_api_p->SectorSelectSet(SECTOR_SEL_ERASE, b, 1);
            m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, 0);
        }
        MapTableGenerate();
        m_built = true;
    }
    m_prog_api_p->SectorSelectCommit();
    return result;
}

// --- translation and page data ----------------------------------------------------------------

void BBMgr_Motorola_NAND::BlockNumTranslate(u32 log, u32* phys) {
    const u32 x = NumBlocksProgGet();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = kNoBlock;
        if (!m_built || log >= x) continue;
        if (log + kTables >= x) {
            phys[s] = TableBlock(s, log - (x - kTables));
            continue;
        }
        phys[s] = log;
        const BadBlkTable* list = m_bad_blk_list[s];
        const u32 n = std::min(BadBlockNum[s], m_blk_bad_max);
        for (u32 k = 0; k < n; ++k) {
            if (list[k].bad_blk != log) continue;
            phys[s] = list[k].rep_blk != 0 ? list[k].rep_blk : kNoBlock;
            break;
        }
    }
}

void BBMgr_Motorola_NAND::AddCodes(u8* page, u32 pageIndex) {
    const u32 M = m_mainarea_sz_bytes;
    u8* spare = page + M;
    std::memset(spare, 0xFF, m_spare_sz_bytes);
    const u32 chunks = M / 512;
    u8 code[3];
    if (m_dev_width == 16) {
        for (u32 i = 0; i < chunks; ++i) {
            hamming_word16::Code3Byte(page + 512 * i, code, 2);
            // Chunks in pairs: e0..e5 of chunks 2k and 2k + 1 as e1 e0 e3 e2 e5 e4.
            const u32 base = kCodeAt + 6 * (i / 2);
            const u32 e = 3 * (i % 2);
            for (u32 k = 0; k < 3; ++k) spare[base + ((e + k) ^ 1u)] = code[k];
        }
    } else {
        for (u32 i = 0; i < chunks; ++i) {
            hamming_word16::Code3Byte(page + 512 * i, code, 1);
            std::memcpy(spare + kCodeAt + 3 * i, code, 3);
        }
    }
    if (pageIndex == 0) spare[1] = 0x00;
}

void BBMgr_Motorola_NAND::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    const u32 x = NumBlocksProgGet();
    const bool table = m_ready && blk < x && blk + kTables >= x;
    if (!table) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        // A socket on which the block has no place gets no data.
        u32 phys[MAX_SOCKET_NUM];
        BlockNumTranslate(blk, phys);
        bool all = true;
        for (u32 p : phys) all = all && p != kNoBlock;
        if (all) return;
        u8* const shared = data[0];
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = phys[s] == kNoBlock ? nullptr : shared;
        return;
    }
    if (page >= m_pages_per_blk) {
        m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
        return;
    }
    const bool isMap = blk + 2 >= x;
    const u32 count = isMap ? m_bbm_page_cnt : m_bbt_page_cnt;
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_built) {
            data[s] = nullptr;
            continue;
        }
        if (page >= count) {
            data[s] = m_blank_page;
            continue;
        }
        u8* out = m_page_p[s];
        std::memcpy(out, (isMap ? m_bbm_p[s] : m_bbt_p[s]) + page * m_full_page_bytes, m_mainarea_sz_bytes);
        AddCodes(out, page);
        if (page == 0) InsertTableMarker(blk, out);
        data[s] = out;
    }
}
