// Skip placement for targets that need a range of blocks intact: a device with
// a bad block inside the range is refused while the engine hands over the
// power-up scan's bad blocks, block by block and socket by socket, before any
// block is translated. Large pages only. The schemes of the family differ only
// in where the range comes from, the spare words their mark pattern names and
// their class name; RequiredGoodSkip is the rest.
#pragma once

#include <cstdint>

#include "PlainSkip.h"
#include "SpecialMarkTable.h"

namespace bbm_skip {

/// One scheme of the family.
struct RequiredGoodForm {
    const char* className;  ///< starts the refusal text: "<className>::ReportBadBlock() ERROR: ..."
    bool rangeFromSettings;  ///< the two "Required good block area" settings, else the fixed range
    std::uint32_t fixedStart, fixedSize;
    std::uint16_t code8;                ///< the code of the pattern's words on an 8-bit bus
    const std::uint32_t* words8;        ///< those words (spare bytes)
    std::uint32_t words8Count;
};

/// Initialize of the family after the base one: the large-page check, the range
/// (a missing setting raises 553 "Missed Special Feature '<name>'" and leaves
/// its value 0), the pattern, built into `table` when it is null: one code per
/// spare word, `words8` on 8-bit buses, spare word 0 (whole word) on 16-bit ones.
void InitializeRequiredGood(BadBlockMgr& mgr, const RequiredGoodForm& form, const char* file, std::uint32_t& start,
                            std::uint32_t& size, std::uint16_t*& table);

/// ReportBadBlock of the family. Each socket of `sktMask` is judged on its own:
/// `blk` inside [start, start + size) fails the socket (debug text, then
/// SocketFailReport(READ, 1 << s, (blk << 12) + 0x800, 0)) and is not listed;
/// otherwise it is listed as the base lists it, but not counted among the bad
/// blocks found. Answers 1 when a failure report was answered false, else 0.
/// Before Initialize it raises 32 "not intialized" and lists nothing.
int ReportRequiredGood(BadBlockMgr& mgr, const RequiredGoodForm& form, const char* file, std::uint32_t start,
                       std::uint32_t size, std::uint16_t sktMask, std::uint32_t blk);

template <class Derived, const SkipClass& Class, const RequiredGoodForm& Form>
class RequiredGoodSkip : public PlainSkip<Derived, Class> {
public:
    using PlainSkip<Derived, Class>::PlainSkip;
    using u16 = BadBlockMgr::u16;
    using u32 = BadBlockMgr::u32;

    /// The base initialisation, then the family's (the pattern is built once).
    void Initialize() override {
        BadBlockMgr::Initialize();
        InitializeRequiredGood(*this, Form, Class.file, m_req_good_start, m_req_good_size, m_special_bbmark);
    }
    /// Refuses a socket with a bad block in the required range; lists the others.
    int ReportBadBlock(u16 sktMask, u32 blk) override {
        return ReportRequiredGood(*this, Form, Class.file, m_req_good_start, m_req_good_size, sktMask, blk);
    }
    /// False: the engine's scans keep the default mark check, the pattern is only held.
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return m_special_bbmark; }
    ~RequiredGoodSkip() override { bbm_mark::FreeMarkTable(*this, m_special_bbmark); }

    u32 m_req_good_start = 0;  ///< first block of the required range
    u32 m_req_good_size = 0;   ///< blocks in the range [start, start + size)

private:
    u16* m_special_bbmark = nullptr;  ///< host memory, owned by the scheme
};

}  // namespace bbm_skip
