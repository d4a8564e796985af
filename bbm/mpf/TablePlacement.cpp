#include "TablePlacement.h"

#include <cstdio>

#include "AlgorithmTypes.h"
#include "BBMgrPlatform.h"

namespace mpf {

namespace {

using i64 = long long;

/// Walks socket s's good blocks in the area from its top down, handing table k
/// its block until the tables, the area or the allowed move run out. Answers
/// the number of tables placed.
template <class Take>
u32 Walk(const BadBlockMgr& mgr, unsigned s, const TableArea& area, u32 tables, Take&& take) {
    if (tables == 0 || area.lowest > area.top) return 0;
    const BadBlockMgr::BadBlkTable* list = mgr.m_bad_blk_list[s];
    const i64 listed = list != nullptr ? static_cast<i64>(mgr.BadBlockNum[s]) : 0;
    i64 at = listed - 1;  // the highest entry not yet passed (the list ascends)
    i64 candidate = area.top;
    const i64 lowest = area.lowest;
    u32 placed = 0;
    for (u32 k = 0; k < tables; ++k) {
        for (;;) {
            while (at >= 0 && static_cast<i64>(list[at].bad_blk) > candidate) --at;
            if (at < 0 || static_cast<i64>(list[at].bad_blk) != candidate || candidate < lowest) break;
            --candidate;
        }
        if (candidate < lowest) break;
        if (area.maxMove != TableArea::kAnyMove && static_cast<i64>(area.top) - k - candidate > area.maxMove) break;
        take(k, static_cast<u32>(candidate));
        ++placed;
        --candidate;
    }
    return placed;
}

}  // namespace

ShortageRule PartitionTableShortage(const char* text, bool keepNone) {
    ShortageRule r;
    r.text = text;
    r.args = ShortageRule::Text::BadPartitionSocket;
    r.addressIsBadCount = true;
    r.data = 0x4444;
    r.keepNone = keepNone;
    return r;
}

u32 TablePlacement::lowestPlaced() const {
    u32 lowest = kNoTableBlock;
    for (u32 b : blocks)
        if (b != kNoTableBlock && (lowest == kNoTableBlock || b < lowest)) lowest = b;
    return lowest;
}

TablePlacement PlaceTables(BadBlockMgr& mgr, unsigned s, const TableArea& area, const ShortageRule& rule,
                           const ShortageValues& values) {
    TablePlacement out;
    out.blocks.assign(area.tables, kNoTableBlock);
    out.placed = Walk(mgr, s, area, area.tables, [&](u32 k, u32 b) { out.blocks[k] = b; });
    const u32 required = area.required < area.tables ? area.required : area.tables;
    out.shortage = out.placed < required;
    if (!out.shortage) return out;
    if (rule.keepNone) {
        for (u32& b : out.blocks) b = kNoTableBlock;
        out.placed = 0;
    }
    ApplyShortage(mgr, s, rule, values);
    return out;
}

u32 TableBlock(const BadBlockMgr& mgr, unsigned s, const TableArea& area, u32 k) {
    u32 block = kNoTableBlock;
    Walk(mgr, s, area, k + 1, [&](u32 table, u32 b) {
        if (table == k) block = b;
    });
    return block;
}

u32 TopDownBlock(const BadBlockMgr& mgr, unsigned s, u32 value) {
    if (value >= mgr.m_dev_blocks) return value;
    TableArea area;
    area.top = mgr.m_dev_blocks - 1;
    area.lowest = 0;
    return TableBlock(mgr, s, area, area.top - value);
}

void ApplyShortage(BadBlockMgr& mgr, unsigned s, const ShortageRule& rule, const ShortageValues& values) {
    if (rule.action == ShortageRule::Action::LeaveOut) return;
    if (rule.activeOnly && ((bbmgr_platform::ActiveDUTMask() >> s) & 1u) == 0) return;
    FlashProgAPI* api = mgr.m_prog_api_p;
    if (rule.action == ShortageRule::Action::Raise) {
        api->ErrorThrow(rule.code, __LINE__, rule.file, rule.text);
        return;
    }
    const int socket = static_cast<int>(BadBlockMgr::SocketNumChange(s + 1));
    if (rule.text != nullptr) {
        char text[128];
        if (rule.args == ShortageRule::Text::Socket)
            std::snprintf(text, sizeof text, rule.text, socket);
        else if (rule.args == ShortageRule::Text::BadSocket)
            std::snprintf(text, sizeof text, rule.text, static_cast<int>(values.badCount), socket);
        else
            std::snprintf(text, sizeof text, rule.text, static_cast<int>(values.badCount),
                          static_cast<int>(values.partition), socket);
        api->EvtLogPost(text);
    }
    api->SocketFailReport(rule.op, static_cast<BadBlockMgr::u8>(1u << s),
                          rule.addressIsBadCount ? values.badCount : rule.address, rule.data);
}

}  // namespace mpf
