// "Marvell File System" (ID 105): the Qualcomm-style partition skip with a fixed
// seven-code mark table (spare words 0 and 5, whatever the settings), the DUT
// shortage text, and a shorter deselection: a used partition 16 keeps the blocks
// after its data in the host's selection, and the selection is not committed.
#include "SpecialMarkTable.h"
#include "mpf/QmpVariant.h"

namespace {

void MarvellFsMarks(BadBlockMgr& mgr, mpf::MarkTable& table, const char* file) {
    if (mpf::WordMarkCode(mgr, file) == SPBBMARK_SKIP || !table.create(mgr, 7, file)) return;
    bbm_mark::WriteMarkCodes(mgr, table.codes(), table.size(), {SPBBMARK_LOW_AND, {0, 5}}, {SPBBMARK_WORD_AND, {0, 5}},
                             __LINE__, file);
}

std::vector<mpf::u32> MarvellFsSelection(BadBlockMgr& mgr, const mpf::PartitionTable& table) {
    return mpf::SelectGapsAndTail(mgr, table, {.lastEntryTail = false, .commit = false});
}

const mpf::QmpVariantRules kRules{
    "..\\BBMgr_Marvell", "BBMgr_Marvell", mpf::QmpForm(), "Not enough blocks in partition %d on DUT%d \n",
    &MarvellFsMarks,     nullptr,         false,          &MarvellFsSelection};

class BBMgr_Marvell : public mpf::QmpVariant {
public:
    template <class... Args>
    explicit BBMgr_Marvell(Args... args) : QmpVariant(kRules, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Marvell>(params); }
};

}  // namespace

BBMGR_REGISTER_SCHEME(Marvell, 105, "Marvell File System", "..\\BBMgr_Marvell", &BBMgr_Marvell::Construct)
