// The NAND device algorithm: the object the host drives. One StdNand serves up
// to four sockets at once through the NAND bus driver.
//
// Sections below follow the engine's areas; each area's operations live in its
// own StdNand_*.cpp. Construction, CtorInit and the destructor are in StdNand.cpp.
#pragma once

#include <cstdint>

#include "DeviceRecords.h"
#include "FlashProgAPI.h"
#include "FlashAlg64.h"
#include "ImagePageInfo.h"

class NANDHardwareAPI;
struct NAND_API_PARMS;
class BadBlockMgr;

class StdNand : public FlashAlg64 {
public:
    using u8 = std::uint8_t;
    using u16 = std::uint16_t;
    using u32 = std::uint32_t;
    using u64 = std::uint64_t;

    static constexpr int kSockets = 4;
    static constexpr int kMaxExtraIDs = 10;
    /// Adapter numbers this engine knows by their control wiring.
    static constexpr u32 kAdapterR317 = 317;
    static bool IsLegacyAdapter(u32 adapter);

    // === construction (StdNand.cpp) =============================================
    /// Older parameter record; only valid on a legacy adapter.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParams* p, bool use8BitMarks);
    /// The form this device uses.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* p, u32 dieAreaStart,
            u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd, u32 devAreaSize, bool use8BitMarks);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* p,
            const NAND_OTP_Info* otp, u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd,
            u32 devAreaSize, bool use8BitMarks);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* p,
            const NAND_OTP_Info* otp, NandDieInfo* dies, u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd,
            u32 dieImageEnd, u32 devAreaSize, bool use8BitMarks);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, const StdNandParamsPins* p,
            const NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type, u64 dieAreaStart,
            u64 dieImageStart, u64 dieAreaEnd, u64 dieImageEnd, u64 devAreaSize, bool use8BitMarks);
    ~StdNand() override;

    /// Build the object in the aligned object buffer; null when it has no room.
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParams* p,
                              bool use8BitMarks);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* p,
                              u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd, u32 dieImageEnd, u32 devAreaSize,
                              bool use8BitMarks);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* p,
                              const NAND_OTP_Info* otp, u32 dieAreaStart, u32 dieImageStart, u32 dieAreaEnd,
                              u32 dieImageEnd, u32 devAreaSize, bool use8BitMarks);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins* p,
                              const NAND_OTP_Info* otp, NandDieInfo* dies, u32 dieAreaStart, u32 dieImageStart,
                              u32 dieAreaEnd, u32 dieImageEnd, u32 devAreaSize, bool use8BitMarks);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, const StdNandParamsPins* p,
                              const NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                              u64 dieAreaStart, u64 dieImageStart, u64 dieAreaEnd, u64 dieImageEnd, u64 devAreaSize,
                              bool use8BitMarks);

    // === FlashAlg face ==========================================================
    void Initialize() override;  // StdNand_Init.cpp
    u32 AlgoTypeGet() override;  // low 16 bits of the algorithm type
    void PowerUp() override;     // StdNand_Power.cpp
    void PowerDown() override;
    bool IDCheck() override;
    int BlankCheck() override;  // StdNand_Erase.cpp
    int Erase() override;
    int Protect() override;
    using FlashAlg64::EraseBlock;
    using FlashAlg64::Program;
    using FlashAlg64::Read;
    using FlashAlg64::Verify;

    // === AlgImagePaging face ====================================================
    int Program(ImagePageInfo& img) override;  // StdNand_Program.cpp
    int Verify(ImagePageInfo& img) override;   // StdNand_Verify.cpp
    int VerifySecProt() override;
    int Read(ImagePageInfo& img) override;
    bool IsSupported(ALG_SUPPORT_QUERY_E q, void** out) override;
    int ReadSecProt() override;

    // Operations StdNand adds and calls only on itself (virtual so that a device
    // variant can replace them).
    virtual void SetUpPrePowerUp();
    virtual void SetUpPostPowerUp();
    virtual int ProgStatusCheck();
    virtual int GetProgResult(u32 logBlk, u32 dieBlk[4], u32 page);
    virtual int EraseBlock(u32 logBlk, u32 dieBlk[4], u32 phys[4]);
    virtual int ProgramBlock_Std(ImagePageInfo& img, u32 logBlk, u32 dieBlk[4]);
    virtual int ProgramBlock_SM(ImagePageInfo& img, u32 logBlk, u32 dieBlk[4]);
    virtual int VerifyBlock_Std(ImagePageInfo& img, u32 logBlk, u32 dieBlk[4]);
    virtual int VerifyBlock_SM(ImagePageInfo& img, u32 logBlk, u32 dieBlk[4]);
    virtual int PreProgVeriBlocks();
    virtual void PreProgVeriBlocksFlagRestore();
    virtual int BlankCheckOTP();
    virtual int ProgramOTP(ImagePageInfo& img);
    virtual int VerifyOTP(ImagePageInfo& img);
    virtual int ReadOTP(ImagePageInfo& img);
    virtual int BlockNumTranslate(u32 block, u32* phys, u32* dieBlock, u32* die);
    virtual bool MisCompare(DEV_OP_E op, u8 mask, u32 address, u16 expected);
    virtual bool CheckDieExist(u32 die, const u32* dies);
    virtual bool SwitchToDie(u32 die, const u32* dies);
    virtual int GetBBMarkPages(int block);
    virtual int GetRealBBMarkPage(int block, int k);

    // === socket, die and address control (StdNand_Socket.cpp) ==================
    bool SetDutsState(u32 wanted);
    int BlkAddSet(u8 cmd, bool second, u32 block, u32 phys[4], u32 page, u32 polls, bool rowOnly);
    int BlkAddSet(u8 cmd, bool second, u32 block, u32 page, u32 polls, bool rowOnly);
    int ResetDevice();
    int ResetDie();
    int BusyWait(int polls, DEV_OP_E op, u32 address, bool report);
    void DisableAllDutsExcept(int keep, bool disabled[4]);
    void EnableDutsExcept(int keep, bool disabled[4]);
    static u32 GetSocketEnumFromWord(u32 s);
    static u32 DeviceAddrCompute(u32 block, u32 page) { return (block << 12) | page; }

    // === initialisation helpers (StdNand_Init.cpp) ==============================
    /// Stores the state of the block about to be worked on and, where it differs
    /// from the devices' mode, switches their on-chip ECC (SET FEATURES 0xEF,
    /// feature 0x90, bit 3 of the first parameter) on every active socket.
    void SetChipECC(u8 state);
    u8 QueryExpOnChipECCState(int block);
    static int GetNum512bPages(int bytes);

    /// Streaming disabled for the life of the module.
    static bool bDisable_QL;

    // === read access for tests and tools ==========================================
    NANDHardwareAPI* NandAPIGet() const { return m_NandAPI_p; }
    BadBlockMgr* BBMgrGet() const { return m_bb_mgr_p; }
    FlashProgAPI* HostGet() const { return m_FlashProgAPI_p; }
    u32 PageBytesGet() const { return m_PageBytes; }
    u32 PageWordsGet() const { return m_PageWords; }
    u32 BadBlkmarkOffsetGet() const { return m_BadBlkmarkOffset; }
    u16 DataCompMaskGet() const { return m_DataCompMask; }
    u32 RawAlgoType() const { return m_AlgoType; }
    /// What the last verify compared, in a line for the job's summary: empty when it
    /// compared every page it was given; else how many pages it compared and how
    /// many it left out because a sequencer program of this power cycle compared
    /// them as it wrote them.
    const char* VerifyNoteGet() const { return m_VerifyNote; }

protected:
    void CtorInit();

    // === members, in record order ===================================================
    BadBlockMgr* m_bb_mgr_p = nullptr;
    NANDHardwareAPI* m_NandAPI_p = nullptr;
    u32 m_AleStyle = 0, m_DevBlocks = 0, m_ImgBlocks = 0, m_BlkBadMax = 0;
    u64 m_DieAreaStart = 0, m_DieImageStart = 0, m_DevAreaSize = 0, m_DieAreaEnd = 0, m_DieImageEnd = 0;
    u64 m_SectorOffset = 0;
    u64 m_QLStreamPos = 0;
    const NAND_OTP_Info* m_pOtpInfo = nullptr;
    u32 m_PagesPerBlock = 0, m_MainWords = 0, m_SpareWords = 0;
    u32 m_PageWords = 0, m_PageBytes = 0;
    u32 m_read_timeout = 0, m_reset_timeout = 0, m_WaitStates = 0;
    u32 m_PageErrBitsLimit = 0, m_PageErrorBitsAllowed = 0;
    u32 m_BlockErrBitsLeft[kSockets] = {};
    PIN_NAME_E m_pinCE = NC, m_pinWE = NC, m_pinOE = NC, m_pinALE = NC, m_pinCLE = NC, m_pinSE = NC;
    const char* m_BBTypeSettingName = nullptr;
    u16 m_DataCompMask = 0;
    u16 m_ReadyBitMask = 0;
    u8 m_DataWidth = 8;
    u32 m_BadBlkmarkOffset = 0;
    u16 m_BBMarkCompMask = 0;
    u8 m_VerifyPageStep = 1;
    bool m_bUse8BitBadBlockMarking = false;
    bool m_bLegacyAdapter = false;
    bool m_bCheckBBMarkInDataFile = false, m_bBBMConstructed = false, m_bVerifyAfterProg = false;
    bool m_bResetBeforeProgram = false, m_bResetBeforeRead = false;
    bool m_bForceOTPBlankCheck = false;
    bool m_bReadDone = false;
    bool m_bImageMarkPass = false;
    u8* m_PrimaryBadBlockInfo_p = nullptr;
    u8* m_SecondaryBadBlockInfo_p = nullptr;
    hw::Reg16Ptr m_pSktDataReg[kSockets];
    u32 m_MarkBadMode = 0;
    int* m_pMarkCnt = nullptr;         // four entries
    u32** m_pMarkLists = nullptr;      // four lists, owned by the scheme
    u8* m_pMarkPage = nullptr;
    int m_MarkPageCnt = 0;
    u8* m_pPowerUpBadBlockInfo = nullptr;
    u32 m_DisabledDuts = 0;
    NandDieInfo* m_pDieInfo = nullptr;
    u8 m_FirstOpFlags = 0;
    u32 m_BBHandlingType = 0;
    bool m_bFill00InitialBB = false;
    u8* m_pPageFreeStatus = nullptr;
    u8* m_pBlockLastFreeSpaceBgnPage = nullptr;
    bool m_bSkipFreePages = false, m_bSkipLastFreeSpace = false;
    u32 m_uSdelayBusyPoll = 0;
    u32 m_BBMarkStyle = 0, m_BBDetection = 0;
    u8* m_pPreProgDeselected = nullptr;
    u8 m_ChipECCState = 0xF0;
    /// Whether the devices' on-chip ECC was last switched on (off after power-up).
    bool m_DeviceEccOn = false;
    bool m_bHardwareECC = false, m_bNoSafetyIDCheck = false;
    u32 m_NumExtraIDs = 0;
    u16 m_ExtraID[kMaxExtraIDs] = {};

    // === members added by the engine's areas ==========================================
    // (each area adds its own below this line)

    // === socket, die and address control: bus helpers (StdNand_Socket.cpp) =======
public:
    /// A die block that is never addressed: the scheme left the block unmapped or
    /// it lies beyond the device (BlockNumTranslate gives it instead of a row that
    /// would wrap onto another block).
    static constexpr u32 kNoBlock = 0xFFFFFFFFu;
    /// Latch a command byte: CLE on, the byte to the gang port, CLE off.
    void CmdLatch(u8 cmd);
    /// Chip enable of the selected die high (deselected), low (selected), or a pulse high then low.
    void CEHigh();
    void CELow();
    void CEPulse();
    /// One read cycle of the gang port: bit i set where socket i differs from the compare value.
    u16 GangRead();
    /// One write cycle of the gang port on every active socket.
    void GangWrite(u16 value);
    /// Compare value and mask (mask bits set are not compared) for the next gang reads.
    void CompareSet(u16 value, u16 mask);
    void CompareMaskSet(u16 mask);
    void CompareValueSet(u16 value);
    /// Dies to walk: 1 without a die table of the device's own.
    u32 NumDies() const;
    /// Address cycles of the record's ALE style (0 for a style above 7).
    u32 NumAddrCycles() const;
    /// The address cycles of a page for all sockets at once: column bytes (unless
    /// `rowOnly`), then the row of each socket's block.
    void AddrCyclesSend(const u32 blocks[4], u32 page, u32 column, bool rowOnly);
    /// Sockets, active or not, whose block must not be addressed (kNoBlock or past the device).
    u8 UnaddressableBlocks(const u32 blocks[4]) const;
    /// Active sockets whose block must not be addressed.
    u8 UnaddressableSockets(const u32 blocks[4]);
    /// Fails and switches off the active sockets whose block must not be addressed;
    /// false when the operation has to stop (host's answer, or no socket left).
    bool ExcludeUnaddressable(DEV_OP_E op, const u32 blocks[4], u32 address);
    /// A socket that sits block `b` out (its `dieBlk` entry cannot be addressed) and
    /// that the scheme still gives data for page `p` (`mode` and `data` as the
    /// scheme's PageDataGet answered) cannot take it: error 40 is raised for it, it
    /// fails (`op`, the page's address) and is switched off for the rest of the
    /// job. Sockets given no data just sit the page out. False when the operation
    /// has to stop (the host's answer, or no socket left).
    bool RefuseUnaddressableData(DEV_OP_E op, u32 b, u32 p, const u32 dieBlk[4], u32 mode, u8* const data[4]);
    /// Fails the sockets of `mask` (`op`, `address`) and switches them off for the
    /// rest of the job: the host's answer (false: the operation has to stop).
    bool FailForTheJob(DEV_OP_E op, u8 mask, u32 address);
    /// Whether Initialize built the bus driver and the scheme; else raises 553
    /// "Initialization failed" (operations then answer their failure code).
    bool EngineReady(int line);
    /// Raise an error through the host (code, line, the engine's file name, text).
    void RaiseError(u32 code, int line, const char* text);
    /// A host setting by display name; false (value kept) when the host lacks it.
    bool SettingGet(const char* name, u32* value);
    /// One event-log line.
    void Post(const char* text);

    // === power up, identification, power down (StdNand_Power.cpp) ====================
    void InitAPIParams(NAND_API_PARMS* parms);
    /// The bus driver's defaults and NAND parameters (where it offers the speed-up), then its pins.
    void DriverSetUp();
    /// Hands every socket's initial bad blocks of the map to the scheme, block by block
    /// (553 and no further blocks when the scheme refuses one).
    void ReportBadBlocksToScheme();
    bool IDCheckLoop(int count);
    /// The identifier read command and address (with the dummy read the record asks for).
    void IdReadStart();
    /// One identifier byte compared on every socket: the failing sockets.
    u8 IdByteCompare(u16 expected);
    /// Whether the adapter leaves pin A19 alone at power up.
    bool AdapterKeepsA19() const;

    // === bad block detection (StdNand_BadBlock.cpp) ================================
    /// Scan every socket's device into `map` (bit i of byte b: block b bad on socket i).
    /// 0 done, 1 failed.
    int BadBlockMemUpdate(u8* map);
    /// Read one page's spare words through a special mark pattern: the sockets whose mark is bad.
    u16 SpecialBBmarkCompare(const u16* pattern);
    /// Raises 553 when the image's page data carries a bad block mark (`mode` a
    /// BadBlockMgr::DATA_MODE_E; `data` one buffer, or four).
    void CheckImageBadBlkmark(u32 words, u8** data, u32 mode, u32 block, u32 page, const u16* pattern);
    /// Adds the blocks the scheme asked to mark bad to `map`.
    void AddNewBadBlocksToTable(u8* map);
    /// Runs `perBlock(socketIndex, block)` on each block the scheme asked to mark bad on a
    /// socket of `active`; a block past the device raises 40 (text ending in `beyondTail`)
    /// and is passed over.
    template <class PerBlock>
    void OnEachNewBadBlock(u16 active, const char* beyondTail, PerBlock&& perBlock) {
        if (m_pMarkCnt == nullptr || m_pMarkLists == nullptr) return;
        for (int i = 0; i < kSockets; ++i) {
            if (!(active & (1u << i)) || m_pMarkLists[i] == nullptr) continue;
            for (int k = 0; k < m_pMarkCnt[i]; ++k) {
                const u32 b = m_pMarkLists[i][k];
                if (NewBadBlockBeyondDevice(i, b, beyondTail)) continue;
                perBlock(i, b);
            }
        }
    }
    /// Whether a block the scheme asked to mark bad on socket index `socket` lies past
    /// the device; raises 40 when it does.
    bool NewBadBlockBeyondDevice(int socket, u32 block, const char* beyondTail);
    bool IsBlockBad(u32 socket, u32 block);

    // === bad block marking (StdNand_Mark.cpp) =======================================
    void WriteNewBadBlocks();
    void FillBadBlock();
    void MarkBadBlock();
    /// Runs `perBlock(block, dieBlocks)` on each initial bad block of the map, die by
    /// die with the die selected, `dieBlocks` each socket's block within its die.
    template <class PerBlock>
    void OnEachInitialBadBlock(PerBlock&& perBlock);
    /// One page on socket index `socket` alone: 0 written (status not judged),
    /// 1 the host asked to stop, 2 the address phase failed.
    int PageProgramDut(int socket, u32 block, u32* blocks, int page, u8* data, u32 words);
    void SetBadBlockMarks();
    /// The data cycles of a page: one buffer for every socket, or one per socket.
    void PageProgramGang(u8* data, u32 words);
    void PageProgramSet(u8** data, u32 words);

protected:
    /// The engine's own mark pattern for 16-bit small-page devices without a scheme pattern.
    u16 default_BBmark_16bitsmallpage[33] = {2, 0, 0, 0, 0, 0, 0x000F};
    /// The one-entry die table made when the device record has none.
    NandDieInfo m_OwnDieInfo{};
    /// The host's byte-order flag, noted at the start of each scan.
    bool m_bByteOrderFlag = false;

    // === program, verify and read, erase and blank check (StdNand_Program.cpp,
    //     StdNand_Verify.cpp, StdNand_Erase.cpp) ======================================
public:
    /// The processor path of Program, Verify and BlankCheck, and the two erases.
    int Program_Std(ImagePageInfo& img);
    int Verify_Std(ImagePageInfo& img);
    int BlankCheck_Std();
    int EraseFullDevice();
    int EraseUsingBBM();
    /// Sockets that have page data (`mode` a BadBlockMgr::DATA_MODE_E): 0 none,
    /// 0xFF every active one, else the active sockets with data.
    u8 CheckDutlife(u32 mode, u8* data[4]);
    /// The sequencer's address record of a page: word k = address cycle k, socket i's byte in bits 8i-8i+7.
    void GenerateDevAddr(u32 dieBlk[4], u32 page, u32 rec[5]);
    /// The free-page scan of one block (once per block and job); answers 1.
    int CheckBlockFreePages(ImagePageInfo& img, u32 logBlk);
    /// Whether the page is left unprogrammed as free ("Skip Free Pages", "Skip Last Free Space").
    bool SkipPageAsFree(u32 logBlk, u32 page);
    /// Notes the page as free when a skip setting is on and its data is all 0xFF; answers 1.
    int CheckPageFree(u8* data, u32 logBlk, u32 page, u16 words);
    /// Compare the page just read with one buffer (gang) or each socket's own: 0, or 11 to stop.
    int PageVerifyGang(u32 logBlk, u32 page, u8* data, u32 words);
    int PageVerifySet(u32 logBlk, u32 page, u8* data[4], u32 words);
    /// The bit-error allowance: the sockets that fail. `counts` are the page's bit
    /// errors per socket so far (null: the compare ran in the FPGA's hardware);
    /// `charge` the ones not yet charged to the block budget (null: all of `counts`).
    u16 ProcessVerifyBitFail(u32 logBlk, u32 page, u16 failMask, int* counts, const int* charge = nullptr);
    /// A socket's bit errors still allowed in the current block.
    u32 BlockErrBitsLeftGet(int socket) const { return m_BlockErrBitsLeft[socket & 3]; }

    // === the sequencer paths (StdNand_Sequencer.cpp) and the streaming path
    //     (StdNand_Stream.cpp) ===========================================================
    /// Whether Program, Verify and BlankCheck run the processor-driven cycles (the
    /// record forces them, or the FPGA has no sequencer).
    bool ProcessorPath() const;
    int Program_SM(ImagePageInfo& img);
    int Verify_SM(ImagePageInfo& img);
    int BlankCheck_SM();
    /// A program or verify through the streaming engine (`op` PROGRAM or VERIFY).
    int PV_QL(ImagePageInfo& img, DEV_OP_E op);
    /// Position the host's stream at `pos` and set the page RAM levels; answers 1.
    int QL_Seek(u64 pos, int& fill, int& required, int& spare, u32& ramAddr);
    void CreatePseudoImagePageInfo(ImagePageInfo& w, int block, int page);
    void DestroyPseudoImagePageInfo(ImagePageInfo& w);
    /// The blank check's scheme window (when the scheme disturbs the blank check): a
    /// host buffer `buf`; false when the host had none (553 raised).
    bool BlankCheckWindowOpen(u8* buf, ImagePageInfo& win);
    /// The sockets to blank-check in block `b`: 0xFF all, 0 none (the scheme window's answer).
    u8 BlankCheckSockets(bool narrowed, ImagePageInfo& win, u32 b);

    /// Restricts the active sockets to those of `mask` (from CheckDutlife; 0x0F
    /// and 0xFF restrict nothing) and, on every exit, switches on again the sockets
    /// it switched off: restrictions nest (a page's within its block's). Not ok()
    /// when no active socket is in `mask`: then nothing is switched.
    class SocketRestriction {
    public:
        SocketRestriction(StdNand& nand, u8 mask);  // StdNand_Socket.cpp
        ~SocketRestriction();
        SocketRestriction(const SocketRestriction&) = delete;
        SocketRestriction& operator=(const SocketRestriction&) = delete;
        bool ok() const { return m_ok; }

    private:
        StdNand& m_nand;
        u8 m_before;
        bool m_restricted = false;
        bool m_ok = true;
    };

    /// The closing steps of an operation: they run once, when the scope ends, however
    /// it ends (the normal end, an early return, or an error raised through a host
    /// that ends the operation). The host records the errors raised inside them and
    /// returns, so that every step runs.
    template <class Close>
    class ClosingSteps {
    public:
        explicit ClosingSteps(Close close) : m_close(close) {}
        ~ClosingSteps() {
            HostNoThrowScope noThrow;
            m_close();
        }
        ClosingSteps(const ClosingSteps&) = delete;
        ClosingSteps& operator=(const ClosingSteps&) = delete;

    private:
        Close m_close;
    };

    /// Host memory for the lifetime of the scope (null when the host had none).
    class HostBlock {
    public:
        HostBlock(FlashProgAPI* api, u32 bytes) : m_api(api), m_p(bytes != 0 ? api->MemAlloc(bytes) : nullptr) {}
        ~HostBlock() {
            if (m_p != nullptr) m_api->MemFree(m_p);
        }
        HostBlock(const HostBlock&) = delete;
        HostBlock& operator=(const HostBlock&) = delete;
        u8* get() const { return static_cast<u8*>(m_p); }

    private:
        FlashProgAPI* m_api;
        void* m_p;
    };

protected:
    /// Where a logical block lies on each socket: physical block, block within its die, and die.
    struct BlockPlace {
        u32 phys[kSockets];
        u32 dieBlk[kSockets];
        u32 die[kSockets];
        /// The sockets that cannot address the block (the scheme left it unmapped
        /// there, or put it past the device): they sit the block out.
        u8 sitOut;
    };
    /// The scheme's placement of logical block `b`: each socket's block starts at
    /// `start` (null: at `b` on die 0), the scheme's translation replaces it when
    /// `b` is one of its blocks. A block that a socket cannot address raises no
    /// error here: the socket gets kNoBlock and sits the block out.
    BlockPlace PlaceBlock(u32 b, const u32* start = nullptr) {
        BlockPlace at{{b, b, b, b}, {b, b, b, b}, {0, 0, 0, 0}, 0};
        for (int i = 0; start != nullptr && i < kSockets; ++i) at.phys[i] = start[i];
        TranslateToDies(b, at.phys, at.dieBlk, at.die, false);
        at.sitOut = UnaddressableBlocks(at.dieBlk);
        return at;
    }
    /// BlockNumTranslate, with the error for an unaddressable block on an active
    /// socket raised only when `reportUnaddressable`.
    int TranslateToDies(u32 block, u32* phys, u32* dieBlock, u32* die, bool reportUnaddressable);
    /// Runs `perDie()` on each die that holds a part of a block (`die`: each socket's die
    /// of it) and could be selected, in die order; `perDie` answers 0 to go on, else the
    /// code to stop with (answered).
    template <class PerDie>
    int OnEachDieOf(const u32 die[kSockets], PerDie&& perDie) {
        int result = 0;
        for (u32 d = 0; d < NumDies() && result == 0; ++d) {
            if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
            result = perDie();
        }
        return result;
    }
    /// The same for a placed block, on each die with the sockets of `only` (a
    /// CheckDutlife mask: 0xFF all) less those that sit the block out; a die on
    /// which none of them is active is left out. The sockets are back on every exit.
    template <class PerDie>
    int OnEachDieOf(const BlockPlace& at, PerDie&& perDie, u8 only = 0xFF) {
        return OnEachDieOf(at.die, [&] {
            SocketRestriction placed(*this, static_cast<u8>(only & ~at.sitOut & 0x0F));
            return placed.ok() ? perDie() : 0;
        });
    }

    /// Read set-up of a page (command, address, busy wait, back to data output): 0, or 2 failed.
    /// `recordConfirm`: the record's second confirm after the read-back (verify and read only).
    int PageReadSetup(u32 logBlk, u32 dieBlk[4], u32 page, bool irqOffAddress, bool recordConfirm = true);
    /// The status command's polls until every socket is ready: the sockets still busy.
    u16 ReadyPoll(int polls);
    /// Status polls of a program: the sockets still failing after `polls` reads.
    u16 PollProgStatus(u32 polls);
    /// The first program or verify after a power-up starts the job's free-page scan afresh.
    void FreePageScanBegin();
    bool PageFreeBit(u32 logBlk, u32 page) const;
    u16 LastFreeSpaceBgnPage(u32 logBlk) const;
    /// The free-page scan's progress within the job (blocks below it are scanned).
    u32 m_lastScannedBlock = 0;
    /// The page whose program status is still to be collected on the processor
    /// path: a failure is reported with that page's own address.
    bool m_bProgPending = false;
    /// Entries of m_pPreProgDeselected (the scheme's count at initialisation, and 5 to spare).
    u32 m_PreProgDeselectedEntries = 0;
    /// m_pPreProgDeselected with at least `entries` entries (553 when the host has no memory).
    void PreProgFlagsReserve(u32 entries);
    u32 m_ProgPendingBlk = 0, m_ProgPendingPage = 0;
    /// GetProgResult for the pending page, reported with its own address (nothing
    /// when no page is pending): 0, or 6 to stop. ProgStatusCheck, at the end,
    /// reports the pending page's address too.
    int CollectPendingProgram(u32 dieBlk[4]);
    /// Whether Initialize ran to its end: an error that ended it early leaves the
    /// engine refusing every operation ("Initialization failed").
    bool m_bInitComplete = false;
    /// Whether this power-up's first program wrote the marks the scheme asked for.
    bool m_bNewBadBlocksWritten = false;
    /// The image blocks of the window beyond the scheme's logical blocks: none may
    /// hold data (error 41, nothing programmed); an erased tail is left out with one
    /// event-log line. false when the program must not start.
    bool ImageTailCheck(ImagePageInfo& img, bool first);
    // === OTP area (StdNand_OTP.cpp) ==================================================
    /// Entries of the OTP record (0 without one).
    int OtpCount() const;
    /// Start (bus words) and size of OTP entry k's sector; false (error 40) when the
    /// device's sector table lacks it or its page does not fit the device.
    bool OtpSector(u32 k, u64& start, u32& words);
    /// OTP entry k's data in the window: 0 not this call's (sector outside the window
    /// or not selected), 1 `data` and `words` set, -1 a record fault (raised).
    int OtpWindowData(ImagePageInfo& img, u32 k, u8*& data, u32& words);
    /// The page access of entry k on each die of its block, `dataPhase(address)` its
    /// data phase: 0, `failCode`, or the data phase's answer.
    template <class DataPhase>
    int OtpAccess(u32 k, bool program, bool readDelay, int failCode, DataPhase&& dataPhase);
    /// `perEntry(k, data, words)` for each OTP entry of the window that the host
    /// selected, with the debug line "<name> sector #k": 0, `faultCode` for a record
    /// fault, or perEntry's first non-zero answer.
    template <class PerEntry>
    int OtpEachWindowEntry(ImagePageInfo& img, const char* name, int faultCode, PerEntry&& perEntry);
    /// After an OTP program's confirm: wait for ready, then the status: 0 or 6.
    int OtpProgramResult(u32 address);
    /// `words` gang reads compared with `data` (null: erased): 0 or `failCode`.
    int OtpCompare(DEV_OP_E op, const u8* data, u32 words, u32 address, int failCode);
    u16 OtpUnit(const u8* data, u32 w) const;
    /// The closing steps of PowerDown: maps cleared, the power-up copy returned,
    /// the scheme's mark request cleaned up, pins, power state and supplies off.
    void PowerDownClose();

    /// A sequencer page operation was started and its result is still to be taken,
    /// with the page it belongs to (the one its failure report names).
    bool m_bSmPending = false;
    u32 m_SmPendingPage = 0;
    /// Inside a sequencer or streaming page loop (the program status is the sequencer's).
    bool m_bSmPageLoop = false;
    /// The processor form of a page's program status: the failing sockets reported
    /// with the page's own address; 0, or 6 to stop.
    int ProcessorProgResult(u32 logBlk, u32 page);
    /// The gang-port read that the sequencer paths start with, its value dropped: with
    /// the chip enables high, so that no device sees a read cycle with nothing to
    /// output; they are low again after it.
    void SmPortDummyRead();
    /// The address record of page `page` (record 1 when `second`), once the sockets that
    /// cannot address their block are failed and off; false when the operation stops.
    bool SmAddressSet(DEV_OP_E op, u32 logBlk, u32 dieBlk[4], u32 page, bool second);
    /// The result of the sequencer operation started before, when one is pending
    /// (0 when none): the program time-out mask, or the compare's fail mask.
    u8 SmTakeResult(bool compare);
    /// The per-socket-data page of a sequencer program, written by the processor with
    /// the switch mask reset: 0, or 6 to stop.
    int SmProgramSetPage(u32 logBlk, u32 dieBlk[4], u32 page, u8* data[4], u32 words, int input);
    /// The per-socket-data page of a sequencer verify: 0, 2 (read set-up failed) or 11.
    int SmVerifySetPage(u32 logBlk, u32 dieBlk[4], u32 page, u8* data[4], u32 words, int input);
    /// A sequencer result for page `page` (a verify's through the bit-error allowances)
    /// to the host's report; `direct`: the streaming path's own report, past the socket
    /// fail status. Answers whether to go on (true also when nothing failed).
    bool SmReport(u32 logBlk, u32 page, u8 res, DEV_OP_E op, bool direct, const char* text);
    /// The image bad block mark check of a page about to be programmed (when the setting asks for it).
    void CheckPageImageMarks(u32 logBlk, u32 page, u32 words, u8* data[4], u32 mode);
    /// The sockets whose page the sequencer's pending operation works on.
    u8 m_SmPendingSockets = 0;
    /// Whether the sequencer's programs compare each page as they write it (interleaved verify).
    bool m_bSmInterleaved = false;
    /// The pages a sequencer program compared as it wrote them since the power-up:
    /// one byte per page of the image's blocks, the sockets whose page read back as
    /// written (host memory, taken at the first such program; null without).
    u8* m_pProgCompared = nullptr;
    /// Notes page `page` of logical block `logBlk` as compared on the sockets of `sockets`.
    void ProgComparedNote(u32 logBlk, u32 page, u8 sockets);
    /// Whether a program compared the page on every socket now active.
    bool ProgComparedOnActive(u32 logBlk, u32 page) const;
    /// Forgets what the programs compared.
    void ProgComparedForget();
    /// Whether the running sequencer verify leaves out the pages a program compared.
    bool m_bSmLeaveOutCompared = false;
    /// The last verify's pages: compared, and left out as compared by the program.
    u32 m_VerifyPagesCompared = 0, m_VerifyPagesLeftOut = 0;
    char m_VerifyNote[128] = {};
    /// Marks the sequencer or streaming page loop for the program status; a result still
    /// pending at its end (the loop stopped) is taken, so that the sequencer is idle after it.
    class SmPageLoop {
    public:
        explicit SmPageLoop(StdNand& nand) : m_nand(nand) {
            m_nand.m_bSmPageLoop = true;
            m_nand.m_bSmPending = false;
        }
        ~SmPageLoop();
        SmPageLoop(const SmPageLoop&) = delete;
        SmPageLoop& operator=(const SmPageLoop&) = delete;

    private:
        StdNand& m_nand;
    };

private:
    int SafetyIdCheck(u32 block, bool markPageProtocol);
    bool SafetyIdDue(int& marksSeen);
    int ReadSetup(u32 block, u32* dieBlock, u32 page, bool markPageProtocol);
    void TableProtocol();
    void MarkPageProtocol();
    int ScanBlockMarks(u32 b, u8* map, int& marksSeen);


private:
    /// A table in host memory, `bytes` long and filled with `fill`, into `table` unless it
    /// is there already; 553 with `failText` when the host has no memory for it.
    void HostTableAlloc(u8*& table, u32 bytes, u8 fill, const char* failText);
    /// What every constructor does after its base: type, settings, bounds, tables, CtorInit.
    void CtorSetUp(ALGO_TYPE_E type, const DEVPARMS* parms, const StdNandParamsPins* p, const NAND_OTP_Info* otp,
                   NandDieInfo* dies, u64 dieAreaStart, u64 dieImageStart, u64 dieAreaEnd, u64 dieImageEnd,
                   u64 devAreaSize, bool use8BitMarks);
    void InitFromParams(const StdNandParamsPins& p);
    void InitBounds(u64 areaStart, u64 imageStart, u64 areaEnd, u64 imageEnd, u64 areaSize);
    void CheckR317();
    template <class... A>
    static StdNand* Place(A&&... args);
};
