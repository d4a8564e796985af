// StdNand construction, the shared constructor tail and the destructor.
#include "StdNand.h"

#include <new>
#include <utility>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "dbgprintf.h"

namespace {
constexpr const char* kFile = "StdNand.cpp";
// CtorInit turns a match in this list into m_bLegacyAdapter, and the constructor for the older
// record then sets its strobe pins by that flag. An adapter added here therefore also gets that
// fixed wiring.
constexpr std::uint32_t kLegacyAdapters[] = {205, 206};
}  // namespace

// Static, so one setting counts for every StdNand and outlasts any single object. IsSupported
// reads it at each query.
bool StdNand::bDisable_QL = false;

bool StdNand::IsLegacyAdapter(u32 adapter) {
    for (u32 a : kLegacyAdapters)
        if (a == adapter) return true;
    return false;
}

// --- constructors --------------------------------------------------------------------------

void StdNand::InitFromParams(const StdNandParamsPins& p) {
    // The values are copied without a range check. CtorInit derives the page size from MainWords
    // and SpareWords, so this copy has to come before it.
    m_DevBlocks = p.DevBlocks;
    m_ImgBlocks = p.ImgBlocks;
    m_PagesPerBlock = p.PagesPerBlock;
    m_BlkBadMax = p.BlkBadMax;
    m_MainWords = p.MainWords;
    m_SpareWords = p.SpareWords;
    m_AleStyle = p.AleStyle;
    m_read_timeout = p.ReadTimeout;
    m_reset_timeout = p.ResetTimeout;
    m_pinWE = p.PinWE;
    m_pinOE = p.PinOE;
    m_pinALE = p.PinALE;
    m_pinCLE = p.PinCLE;
    m_pinCE = p.PinCE;
    m_pinSE = p.PinSE;
    // Just the pointer is kept, so the text must live as long as this object.
    m_BBTypeSettingName = p.BBTypeSettingName;
    m_SectorOffset = p.SectorOffset;
    m_WaitStates = p.WaitStates;
}

void StdNand::InitBounds(u64 areaStart, u64 imageStart, u64 areaEnd, u64 imageEnd, u64 areaSize) {
    m_DieAreaStart = areaStart;
    m_DieImageStart = imageStart;
    m_DieAreaEnd = areaEnd;
    m_DieImageEnd = imageEnd;
    m_DevAreaSize = areaSize;
}

// Must run once the pins have their final values, which is why both construction paths call it
// last. Without a device record there is no adapter number to test and nothing is raised.
void StdNand::CheckR317() {
    if (m_DevParms_p != nullptr && m_DevParms_p->AdapterNum == kAdapterR317 && m_pinSE != A9)
        ExcErrorMsg(552, __LINE__, kFile, "m_pinSE must be A9 on adapter R317");
}

// Widens the older record, which has no pins, to a StdNandParamsPins and then fills the pins in
// from the adapter. The die bounds are not passed in this form and keep their zero defaults.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParams* p, bool use8BitMarks)
    : FlashAlg64(parms, pins, sectors, nullptr, nullptr) {
    m_AlgoType = ALGO_TYPE_STDNAND;
    m_APIType = PROG_API_TYPE_FLASHPROGAPI;
    // Value initialisation leaves the fields the older record lacks at zero or null, such as
    // SectorOffset and WaitStates. A null p leaves the sizes at zero too.
    StdNandParamsPins full{};
    if (p != nullptr) {
        full.DevBlocks = p->DevBlocks;
        full.ImgBlocks = p->ImgBlocks;
        full.PagesPerBlock = p->PagesPerBlock;
        full.BlkBadMax = p->BlkBadMax;
        full.MainWords = p->MainWords;
        full.SpareWords = p->SpareWords;
        full.AleStyle = p->AleStyle;
        full.ReadTimeout = p->ReadTimeout;
        full.ResetTimeout = p->ResetTimeout;
    }
    full.PinWE = full.PinOE = full.PinALE = full.PinCLE = full.PinSE = NC;
    full.PinCE = CE2;
    InitFromParams(full);
    m_DataWidth = parms ? parms->DataWidth : 8;
    m_bUse8BitBadBlockMarking = use8BitMarks;
    CtorInit();
    // CtorInit has just set this flag from the adapter number, so the test cannot move above that
    // call.
    if (m_bLegacyAdapter) {
        m_pinALE = A5;
        m_pinCLE = A4;
        m_pinSE = A9;
        m_pinWE = A6;
        m_pinOE = A7;
    } else {
        // Under Place the error is recorded and construction goes on, so the caller still gets an
        // object, with WE, OE, ALE, CLE and SE left at NC. On adapter 317 CheckR317 then raises a
        // second 552, because NC is not A9.
        ExcErrorMsg(552, __LINE__, kFile, "Obsolete ctor used; please use Parameterset with Pins");
    }
    CheckR317();
}

// Delegates with a null OTP record and a null die table. The 32-bit bounds are widened to 64 bits
// on the way to CtorSetUp.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* p,
                 u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd, u32 devAreaSize,
                 bool use8BitMarks)
    : StdNand(parms, pins, sectors, p, nullptr, nullptr, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd,
              devAreaSize, use8BitMarks) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* p,
                 const NAND_OTP_Info* otp, u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd,
                 u32 devAreaSize, bool use8BitMarks)
    : StdNand(parms, pins, sectors, p, otp, nullptr, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd,
              devAreaSize, use8BitMarks) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* p,
                 const NAND_OTP_Info* otp, NandDieInfo* dies, u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd,
                 u32 dieImageEnd, u32 devAreaSize, bool use8BitMarks)
    : FlashAlg64(parms, pins, sectors, nullptr, nullptr) {
    CtorSetUp(ALGO_TYPE_STDNAND, parms, p, otp, dies, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd, devAreaSize,
              use8BitMarks);
}

// Describes the device by sector groups and a 64-bit record, so the base gets a null sector table.
// The algorithm type is the caller's choice here, while the other forms fix it to
// ALGO_TYPE_STDNAND.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, const StdNandParamsPins* p,
                 const NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                 u64 dieAreaStart, u64 dieImageStart, u64 dieAreaEnd, u64 dieImageEnd, u64 devAreaSize,
                 bool use8BitMarks)
    : FlashAlg64(parms, pins, nullptr, groups, parms64) {
    CtorSetUp(type, parms, p, otp, dies, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd, devAreaSize,
              use8BitMarks);
}

void StdNand::CtorSetUp(ALGO_TYPE_E type, const DEVPARMS* parms, const StdNandParamsPins* p, const NAND_OTP_Info* otp,
                        NandDieInfo* dies, u64 dieAreaStart, u64 dieImageStart, u64 dieAreaEnd, u64 dieImageEnd,
                        u64 devAreaSize, bool use8BitMarks) {
    // Assigned before CtorInit, which ORs a flag into it; the other order would wipe that flag.
    m_AlgoType = type;
    m_APIType = PROG_API_TYPE_FLASHPROGAPI;
    // With a null record the members keep their in-class defaults: sizes 0 and pins NC.
    if (p != nullptr) InitFromParams(*p);
    InitBounds(dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd, devAreaSize);
    m_pOtpInfo = otp;
    m_pDieInfo = dies;
    m_DataWidth = parms ? parms->DataWidth : 8;
    m_bUse8BitBadBlockMarking = use8BitMarks;
    CtorInit();
    CheckR317();
}

// Sets the state that is derived from the parameters, so the word counts, the data width and the
// marking choice must already be in place. It is meant for one call per object: a second one would
// overwrite the table pointers and lose the two arrays allocated below.
void StdNand::CtorInit() {
    dbgprintf("StdNand CtorInit\n");
    m_AlgoType |= kInAlignedBuf;

    m_BBHandlingType = 0;
    m_bFill00InitialBB = false;
    m_pPageFreeStatus = nullptr;
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    m_BBMarkStyle = 0;
    m_BBDetection = 0;
    m_pPreProgDeselected = nullptr;
    m_bNoSafetyIDCheck = false;
    m_ChipECCState = 0xF0;

    const u32 markOffset = m_DevParms_p ? m_DevParms_p->BBMarkOffset : 0;
    // Bit 15 says that the record gives the mark offset itself, in the low 15 bits. A record value
    // of 0x8000 thus means an explicit offset 0, whereas plain 0 on an 8-bit device falls through
    // to the default of 5.
    if (markOffset & 0x8000) {
        // Bits set in the mask are left out of compares, so an 8-bit device has the upper byte of
        // the 16-bit port ignored.
        m_DataCompMask = m_DataWidth == 8 ? 0xFF00 : 0;
        m_BadBlkmarkOffset = markOffset & 0x7FFF;
    } else if (m_DataWidth == 8) {
        m_DataCompMask = 0xFF00;
        m_BadBlkmarkOffset = 5;
    } else if (m_bUse8BitBadBlockMarking) {
        m_DataCompMask = 0;
        m_BadBlkmarkOffset = 2;
    } else {
        m_DataCompMask = 0;
        m_BadBlkmarkOffset = 0;
    }
    m_BBMarkCompMask = m_DataCompMask;

    const u32 resetFlags = m_DevParms_p ? m_DevParms_p->ResetFlags : 0;
    m_bResetBeforeProgram = (resetFlags & RST_BEFORE_PROGRAM) != 0;
    m_bResetBeforeRead = (resetFlags & RST_BEFORE_READ) != 0;

    m_bLegacyAdapter = m_DevParms_p != nullptr && IsLegacyAdapter(m_DevParms_p->AdapterNum);

    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;
    m_PageErrBitsLimit = 0;
    m_PageErrorBitsAllowed = 0;

    // The parentheses zero both arrays, so each socket starts with no marks and a null list, which
    // OnEachNewBadBlock skips.
    m_pMarkCnt = new int[kSockets]();
    m_pMarkLists = new u32*[kSockets]();

    m_PageWords = m_MainWords + m_SpareWords;
    // For example, 2048 + 64 words are 2112 bytes at width 8, and 1024 + 32 words are also 2112
    // bytes at width 16.
    m_PageBytes = m_PageWords * (m_DataWidth / 8u);
    m_bReadDone = false;
    m_pPowerUpBadBlockInfo = nullptr;
    m_uSdelayBusyPoll = 0;
    m_NumExtraIDs = 0;
}

// --- destruction ----------------------------------------------------------------------------

StdNand::~StdNand() {
    HostNoThrowScope noThrow;
    dbgprintf("StdNand dtor\n");
    // The object buffer is last in, first out: the scheme was built after the
    // bus driver, so it goes first.
    if (m_bb_mgr_p != nullptr) m_bb_mgr_p->DeleteObj();
    m_bb_mgr_p = nullptr;
    NANDHardwareAPI::DeleteObj(m_NandAPI_p);
    m_NandAPI_p = nullptr;

    FlashProgAPI* api = m_FlashProgAPI_p;
    for (u8** p : {&m_PrimaryBadBlockInfo_p, &m_SecondaryBadBlockInfo_p, &m_pMarkPage, &m_pPageFreeStatus,
                   &m_pBlockLastFreeSpaceBgnPage, &m_pPreProgDeselected, &m_pPowerUpBadBlockInfo, &m_pProgCompared}) {
        if (*p != nullptr && api != nullptr) api->MemFree(*p);
        *p = nullptr;
    }
    delete[] m_pMarkCnt;
    m_pMarkCnt = nullptr;
    delete[] m_pMarkLists;
    m_pMarkLists = nullptr;
    m_pOtpInfo = nullptr;
}

// --- factories ----------------------------------------------------------------------------------

template <class... A>
StdNand* StdNand::Place(A&&... args) {
    // Building the module never ends by a host error: it runs to the end and
    // the errors stand recorded.
    HostNoThrowScope noThrow;
    // The block has exactly the size of StdNand, so a larger derived class cannot be built through
    // this function.
    void* where = LM_Phapi::AlignedBufGet(sizeof(StdNand));
    if (where == nullptr) return nullptr;  // no room: nothing is built
    try {
        return new (where) StdNand(std::forward<A>(args)...);
    } catch (...) {
        // The scope above holds back host errors, but other exceptions, such as bad_alloc from the
        // arrays in CtorInit, can still arrive here. The block is returned before the exception
        // goes on to the caller.
        LM_Phapi::AlignedBufFree(where);
        throw;
    }
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParams* p,
                            bool use8BitMarks) {
    return Place(parms, pins, sectors, p, use8BitMarks);
}

// The typed parameters turn a literal 0 or nullptr into u32 or the right pointer type before Place
// deduces its arguments, so the intended constructor is chosen.
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* p,
                            u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd, u32 devAreaSize,
                            bool use8BitMarks) {
    return Place(parms, pins, sectors, p, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd, devAreaSize,
                 use8BitMarks);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* p,
                            const NAND_OTP_Info* otp, u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd,
                            u32 dieImageEnd, u32 devAreaSize, bool use8BitMarks) {
    return Place(parms, pins, sectors, p, otp, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd, devAreaSize,
                 use8BitMarks);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* p,
                            const NAND_OTP_Info* otp, NandDieInfo* dies, u32 dieAreaStart, u32 dieImageStart,
                            u32 dieAreaEnd, u32 dieImageEnd, u32 devAreaSize, bool use8BitMarks) {
    return Place(parms, pins, sectors, p, otp, dies, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd,
                 devAreaSize, use8BitMarks);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, const StdNandParamsPins* p,
                            const NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                            u64 dieAreaStart, u64 dieImageStart, u64 dieAreaEnd, u64 dieImageEnd, u64 devAreaSize,
                            bool use8BitMarks) {
    return Place(parms, pins, groups, p, otp, dies, parms64, type, dieAreaStart, dieImageStart, dieAreaEnd,
                 dieImageEnd, devAreaSize, use8BitMarks);
}

// --- class-layer answers -------------------------------------------------------------------------

StdNand::u32 StdNand::AlgoTypeGet() { return m_AlgoType & 0xFFFF; }

bool StdNand::IsSupported(ALG_SUPPORT_QUERY_E q, void** out) {
    // Cleared before the switch, so the caller finds null whatever the query or answer.
    if (out != nullptr) *out = nullptr;
    switch (q) {
        case ALG_SUPPORT_PAGING:
            return true;
        case ALG_SUPPORT_QL:
            // The bus driver does not exist until initialisation has built it, so asking about
            // streaming earlier raises 552 and answers false.
            if (m_NandAPI_p == nullptr) {
                ExcErrorMsg(552, __LINE__, kFile, nullptr);
                return false;
            }
            return m_NandAPI_p->IsQLSupported() && !bDisable_QL;
        default:
            return false;
    }
}
