/*
 * Judges each socket's bad block list by its length and by a required good area, and places the
 * image with logical block 0 fixed. A socket that breaks a rule is logged and reported as a read
 * failure.
 */
#include "BBMgr_Skip_with_Check_image_ECC.h"

#include <cstdio>

#include "BBMgrPlatform.h"
#include "SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_with_Check_image_ECC";
}

BBMGR_REGISTER_SCHEME(SkipWithCheckImageECC, 254, "Skip with Check image ECC", kFile,
                      &BBMgr_Skip_with_Check_image_ECC::Construct)

BadBlockMgr* BBMgr_Skip_with_Check_image_ECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_with_Check_image_ECC>(params);
}

// A socket gets at most one message: too many bad blocks rules out the area search, which itself
// stops at the first hit. A report answering false makes the result 1, yet the remaining sockets
// are still checked.
int BBMgr_Skip_with_Check_image_ECC::BadBlocksReadNotify() {
    int result = 0;
    const u64 areaStart = m_needed_good_blk_start;
    // The area is half open: start 10 and size 5 cover blocks 10 to 14, and size 0 covers none.
    const u64 areaEnd = areaStart + m_needed_good_blk_size;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int k = static_cast<int>(SocketNumChange(s + 1));
        const u32 n = BadBlockNum[s];
        char msg[100];
        bool failed = false;
        if (n > m_blk_bad_max) {
            std::snprintf(msg, sizeof msg, "To many bad blocks on Skt%d, need:%d blocks", k, static_cast<int>(n + 1));
            // The cut count also bounds later walks over the list, such as the one in
            // SkipTranslate.
            BadBlockNum[s] = m_blk_bad_max;
            failed = true;
        } else if (m_bad_blk_list[s] != nullptr) {
            for (u32 i = 0; i < n && !failed; ++i) {
                const u64 blk = m_bad_blk_list[s][i].bad_blk;
                if (blk >= areaStart && blk < areaEnd) {
                    std::snprintf(msg, sizeof msg, "Bad block in Required good block area on Skt%d", k);
                    failed = true;
                }
            }
        }
        if (failed) {
            m_prog_api_p->EvtLogPost(msg);
            if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
        }
    }
    return result;
}

void BBMgr_Skip_with_Check_image_ECC::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    bbm_skip::SkipTranslateBlock0Fixed(*this, log, phys, start, kFile);
}

BBMgr_Skip_with_Check_image_ECC::~BBMgr_Skip_with_Check_image_ECC() {
    bbmgr_platform::DebugText("BBMgr_Skip_with_Check_image_ECC: dtor\n");
}
