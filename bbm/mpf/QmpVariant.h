// The Qualcomm-style partition schemes that differ from "Qualcomm Multiple
// Partition style" only in data: the names of their partition settings, the
// special mark table they give the engine, the text of a partition shortage,
// whether the engine may use the table at all, and whether all-0xFF pages are
// left out while programming. Everything else (the table reader and its checks,
// the gap-and-tail program selection, the per-socket maps) is the toolkit's.
//
// A scheme is a record of these values and a class of its own name that hands
// the record to QmpVariant:
//
//     class BBMgr_Foo : public mpf::QmpVariant {
//     public:
//         template <class... A> explicit BBMgr_Foo(A... a) : QmpVariant(kFooRules, a...) {}
//         static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Foo>(p); }
//     };
#pragma once

#include <vector>

#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Qualcomm.h"

namespace mpf {

/// What a Qualcomm-style variant is.
struct QmpVariantRules {
    const char* file;          ///< the scheme's file name (errors)
    const char* className;     ///< the destructor's debug line is "<className>: dtor\n"
    PartitionForm form;        ///< its 16 partition settings
    const char* shortageText;  ///< event-log text of a partition without enough good blocks
    /// Builds the mark table (the table object is empty when it is called).
    void (*buildMark)(BadBlockMgr& mgr, MarkTable& table, const char* file);
    /// Whether the engine may use the table on this device (null: whenever it is built).
    bool (*markUsable)(const BadBlockMgr& mgr) = nullptr;
    /// While programming, an image page of all 0xFF is left out.
    bool skipAllFFPages = false;
    /// Takes the blocks without data out of the program selection; answers the
    /// count per entry (the gap-and-tail form unless a scheme names another).
    std::vector<u32> (*select)(BadBlockMgr& mgr, const PartitionTable& table) = &DefaultSelection;

    static std::vector<u32> DefaultSelection(BadBlockMgr& mgr, const PartitionTable& table) {
        return SelectGapsAndTail(mgr, table);
    }
};

class QmpVariant : public PartitionScheme<BBMgr_Qualcomm> {
public:
    template <class... Args>
    explicit QmpVariant(const QmpVariantRules& rules, Args... args) : PartitionScheme(args...), m_rules(rules) {}
    ~QmpVariant() override;

    /// Table, gap-and-tail selection, maps, mark table (built once; a mark
    /// reaching past the spare area is refused with 553).
    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    bool HasSpecialBBmark() override;

    bool IsPartitionUsed(u32 j) const { return j < m_table.capacity() && m_table[j].used(); }
    /// Blocks that Initialize took out of the program selection on entry j's account.
    const std::vector<u32>& DeselectedCounts() const { return m_deselected; }

protected:
    const QmpVariantRules& m_rules;
    std::vector<u32> m_deselected;
};

// The mark table builders the variants use.

/// One code per spare byte of this device (512, 2048, 4096 or 8192 main bytes;
/// else 553 "Page Size is not supported"), then the shared mark settings.
void SpareByteMarks(BadBlockMgr& mgr, MarkTable& table, const char* file);
/// 64 codes whatever the page, then the shared mark settings.
void Fixed64Marks(BadBlockMgr& mgr, MarkTable& table, const char* file);

}  // namespace mpf
