#include "BBMgr_NFC_GMPF_LinBBT.h"

#include <cstdio>
#include <cstring>

#include "AlgorithmTypes.h"
#include "BBMgrPlatform.h"
#include "FlashBbt.h"
#include "mpf/TablePage.h"
#include "NfcReedSolomon.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_NFC_GMPF_LinBBT";
constexpr BadBlockMgr::u32 kSigAt = 512;
constexpr BadBlockMgr::u32 kParityAt = 519;
/// Signature, version and 0xFF up to the parity.
constexpr BadBlockMgr::u32 kFfAfterVersion = 2;
}  // namespace

BBMGR_REGISTER_SCHEME(NFC_GMPF_LinBBT, 160, "Multi-Partition w NFC an BBT", kFile, &BBMgr_NFC_GMPF_LinBBT::Construct)

BadBlockMgr* BBMgr_NFC_GMPF_LinBBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_NFC_GMPF_LinBBT>(params);
}

void BBMgr_NFC_GMPF_LinBBT::Initialize() {
    BBMgr_NFC_ECC_Multiple_Parition::Initialize();
    m_tableStart = mpf::kUnused;
    for (u32 j = 0; j < m_table.count(); ++j)
        if (m_table[j].used()) m_tableStart = m_table[j].start;
    bool ok = true;
    for (auto& p : m_pages) {
        if (!p.allocate(m_prog_api_p, m_page_sz_bytes)) ok = false;
        else std::memset(p.data(), 0xFF, m_page_sz_bytes);
    }
    if (!ok) m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "No Enough memory allocated\n");
}

void BBMgr_NFC_GMPF_LinBBT::BuildTablePage(unsigned s) {
    u8* page = m_pages[s].data();
    if (page == nullptr || m_page_sz_bytes < kParityAt + nfc_rs::kParityBytes) return;
    // The map in front of the signature, the signature as the bus stores it (on
    // 16-bit devices each word's bytes exchanged), the Reed-Solomon parity of the unit.
    mpf::TablePageForm form;
    form.parts.signatureAt = kSigAt;
    form.parts.ffAfterVersion = kFfAfterVersion;
    form.mapBytes = kSigAt;
    form.swap16 = mpf::TablePageForm::Swap16::Signature;
    form.code = [](u8* unit, u32) { nfc_rs::Parity(unit, unit + kParityAt); };
    const bool known = m_dev_word_size == 1 || m_dev_word_size == 2;
    if (!known) bbmgr_platform::DebugText("Not Supportted !!! \n");
    mpf::BuildTablePage(*this, s, page, m_page_sz_bytes, form, known ? flash_bbt::kMainSignature : nullptr);
    bbmgr_platform::DebugText("\n ECC for Socket# %d: ", static_cast<int>(SocketNumChange(s + 1)));
    for (u32 k = 0; k < nfc_rs::kParityBytes; ++k) bbmgr_platform::DebugText("%02X ", page[kParityAt + k]);
    bbmgr_platform::DebugText("\n");
}

int BBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify() {
    bbmgr_platform::DebugText("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n");
    const int checks = BadBlockMgr::BadBlocksReadNotify();
    if (checks != 0) return checks;
    bbmgr_platform::DebugText("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n");
    int result = 0;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (BadBlockNum[s] > m_blk_bad_max) {
            char text[100];
            std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(BadBlockNum[s]), static_cast<int>(SocketNumChange(s + 1)),
                          static_cast<int>(m_blk_bad_max));
            m_prog_api_p->EvtLogPost(text);
            if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
            continue;
        }
        BuildTablePage(s);
    }
    bbmgr_platform::DebugText("\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    bbmgr_platform::DebugText("BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    MapBlocks();
    return result;
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (m_tableStart == mpf::kUnused || blk < m_tableStart || page != 0) return;
    bbmgr_platform::DebugText("\n Location of BBT is Block# %d; page %d\n", static_cast<int>(blk),
                              static_cast<int>(page));
    mode = DATA_MODE_SET;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pages[s].data();
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(blk, page, dst, info);
}

BBMgr_NFC_GMPF_LinBBT::~BBMgr_NFC_GMPF_LinBBT() { bbmgr_platform::DebugText("BBMgr_NFC_GMPF_LinBBT: dtor\n"); }
