// The control-block engine of the XSR and GBBM replacement schemes.
//
// The device is divided by the host settings into the blocks below the user
// block area (UBA), the locked area (the first partition), the unlocked area
// (the second) and the reserved block area (RBA) at the end. The image is
// placed block for block from the UBA start; every bad block of the locked
// and unlocked areas is replaced by a good block of the RBA; control blocks in
// the RBA, written per socket, tell the target which block replaced which:
// PCB header pages, block map pages, and in the later forms a partition page
// and an EPIA page, with the XSR spare layouts and codes.
//
// Two layouts: three control blocks (UPCB 1, UPCB 2 upward from the RBA
// start, the LPCB at the top of the device) or six (two blank control blocks,
// UPCB 1 and UPCB 2 upward, LPCB 1 and LPCB 2 downward). The engine offers
// them to the engine as the logical blocks right after the image blocks.
//
// Each scheme is an XsrRecord (layout, partition list and page, map form,
// spare codes, page plans per geometry, block counts) and, where it truly
// differs, a small override of the virtual steps below.
#pragma once

#include <cstdint>
#include <vector>

#include "BadBlockMgr.h"
#include "rba/XsrPagePlan.h"
#include "rba/XsrPages.h"

namespace xsr {

enum class Layout : std::uint8_t { ThreeBlock, SixBlock };

/// Where the partition table comes from.
enum class PartitionList : std::uint8_t {
    None,               ///< no partition page
    Counted,            ///< "NumOfPartEntry" entries, each mandatory
    UntilMissingCount,  ///< until the first missing setting; one more than the entries with a start and a length
    UntilMissing,       ///< until the first missing setting; as many as were read
};

enum class PartitionPage : std::uint8_t { None, Parti, XsrParti };

/// The spare area of 512-word pages on a 16-bit device.
enum class Spare16 : std::uint8_t { AllFF, SmallLayout, Pattern };

/// What Initialize selects in the job (kind 1 program, 0 erase).
enum class Selection : std::uint8_t {
    ControlBlocks,  ///< the control blocks' logical blocks, for program and erase
    BootArea,       ///< the boot area's padding off; the control blocks on, the rest of the RBA off (program)
};

/// The page geometries a plan exists for.
enum class Geometry : std::uint8_t { Small8, Small16, Word1024, Word2048, Count };

// Each scheme's record names the fields where it differs from these defaults
// (plain GBBM2: no EPIA, no boot area, one-part map pages, patterned spare).
struct XsrRecord {
    const char* file;                       ///< source file name for errors
    const char* className;                  ///< for the debug texts
    bool ctorLine;                          ///< the constructor writes "<class>::ctor"
    Layout layout;
    PartitionList partitions;
    PartitionPage partitionPage;
    bool partitionDebugLines = false;       ///< each partition read and "OK1" around the list go to the debug text service
    bool convertStartSize;                  ///< "Partition Table Format start size" turns byte counts into blocks
    bool epia = false;                      ///< the EPIA settings and page
    bool osSettings = false;                ///< "OS: Start block" and "OS: Number of blocks" must be present
    bool bootArea = false;                  ///< an eight-block boot area with "BootCode SizeBlock" instead of the UBA
    bool workSpace = false;                 ///< the page buffers are slices of the host work space
    bool readsControlBlocks;                ///< NumBlocksReadGet includes the control blocks
    bool upcb2Page = false;                 ///< builds the PCB header page that UPCB 2 carries (naming UPCB 1)
    bool lpcbNamesSecond = false;           ///< the LPCB header names LPCB 2 (else the LPCB itself)
    bool emptyMapPage = false;              ///< builds the shared map page that holds only its header
    u8 lockedMapTag = 0x01;                 ///< third header byte of the locked-area map
    u32 mapParts = 1;                       ///< parts per map page (1 or 4)
    u32 mapLimit = kMapEntriesPerPart;      ///< listed bad blocks per socket the map pages take
    Spare16 spare16 = Spare16::Pattern;
    LargeCode largeCode = LargeCode::None;
    Selection selection = Selection::ControlBlocks;
    const PagePlan* plans[static_cast<int>(Geometry::Count)];  ///< null: not served
    /// Error for a geometry without a plan (552 "Under development." or 553).
    u32 unservedCode[static_cast<int>(Geometry::Count)] = {0, 0, 0, 0};
    const char* unservedText[static_cast<int>(Geometry::Count)] = {nullptr, nullptr, nullptr, nullptr};
};

/// A record with another file and class name (a scheme that differs only in an override).
constexpr XsrRecord Renamed(XsrRecord rec, const char* file, const char* className) {
    rec.file = file;
    rec.className = className;
    return rec;
}

class XsrScheme : public BadBlockMgr {
public:
    XsrScheme(const XsrRecord& rec, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
              u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
              u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);

    static constexpr u32 kNoBlock = 0xFFFFFFFFu;

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    ~XsrScheme() override;
    /// Builds the replacements and every socket's pages from the bad block lists:
    /// 1 when a failure report answered false or the build could not run.
    virtual int PCBBufferGenerate();
    /// The replacement rules for every socket (see XsrReplacement.h).
    virtual int CalculateReplacementBlks();

    // --- what tests and the schemes look at ------------------------------------------------
    const XsrRecord& Record() const { return m_rec; }
    u32 ControlBlocks() const { return m_rec.layout == Layout::ThreeBlock ? 3u : 6u; }
    /// Physical block of control block k on socket s (kNoBlock when not built).
    u32 ControlBlock(u32 s, u32 k) const;
    /// Whether socket s's replacements and pages are built.
    bool Built(u32 s) const { return s < MAX_SOCKET_NUM && m_built[s]; }
    /// Socket s's page buffer of a slot (null when the scheme builds none).
    const u8* SlotPage(u32 slot, u32 s) const;
    const u8* BlankPage() const { return m_BlankPage; }
    u32 PageBufBytes() const { return m_PageBufBytes; }
    u32 PartitionCount() const { return m_partition_num; }
    const PartEntry* PartTable() const { return m_PartTable; }
    bool Ready() const { return m_ready; }

    // --- members of the family -------------------------------------------------------------
    u8 m_width;                    ///< bus width in bits
    u32 m_usRBAStartNo = 0;        ///< "RBA area: Start block"
    u32 m_usRBABlkAmount = 0;      ///< "RBA area: Number of blocks"
    u32 m_usUBAStartNo = 0;        ///< "UBA area: Start block" (0 with a boot area)
    u32 m_UnlockedAreaStartBlk = 13;  ///< "Unlocked area: Start block"
    u32 m_usDataBlkAmount = 0;     ///< image blocks before the control blocks
    u32 m_dwBootLoaderBlks = 0;    ///< "BootCode SizeBlock" (boot area form)
    u32 m_PageBufBytes;            ///< bytes of a page buffer: main and spare of one page

protected:
    /// Raises `code` with `text` through the host, with the scheme's file name.
    void Raise(u32 code, u16 line, const char* text);
    void Post(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Setting(const char* name, u32* value) { return SFValueGetPrivate(name, value, __LINE__, m_rec.file); }
    Geometry PageGeometry(bool* known) const;

    /// Settings a scheme reads after the area settings (after "m_UnlockedAreaStartBlk=%d" is
    /// posted): false when one is missing (Initialize then stops).
    virtual bool ReadSchemeSettings() { return true; }
    /// The page a composed answer starts from (imageBase rows): page `page` of
    /// logical block blk, from the image window. Null after an error.
    virtual const u8* BasePage(u32 k, u32 blk, u32 page, ImagePageInfo& info);
    /// Changes a composed or chosen page before it goes out (one per socket, in
    /// the compose buffer) when FinishesPages answers true for the geometry.
    virtual bool FinishesPages() const { return false; }
    virtual void FinishPage(u8* page) {}
    /// The scheme's own checks of the scanned sockets before the build (a
    /// failed socket goes into m_refused): 1 when a failure report answered
    /// false (nothing is then built).
    virtual int ScreenSockets() { return 0; }
    /// The translation of an image block (logical below m_usDataBlkAmount) on every socket.
    virtual void TranslateImageBlock(u32 log, u32* phys);

    /// Socket s's listed bad block `p` replaced, or p itself.
    u32 Replaced(u32 s, u32 p) const;
    /// Sockets turned away before the build (they get no block and no page).
    bool m_refused[MAX_SOCKET_NUM] = {false, false, false, false};
    bool m_built[MAX_SOCKET_NUM] = {false, false, false, false};
    u8* m_ComposePage[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};

private:
    bool CheckGeometry();
    bool ReadPartitionSettings();
    bool ReadEpia();
    bool TakeBuffers();
    bool CheckLayout();
    void SelectControlBlocks();
    bool BuildPartTable();
    void BuildSocketPages(u32 s);
    void WriteSpare(u8* page, u8 kind);
    const PagePlan* Plan() const;
    const u8* SourceBuf(Src src, u32 s) const;
    void ComposeSector(u8* out, u32 q, const SectorFrom& from, u32 s);
    u8* Doubled(Src src, u32 s);
    void Hand(DATA_MODE_E& mode, u8** data, const u8* const* perSocket);

    const XsrRecord& m_rec;
    bool m_ready = false;
    bool m_computed[MAX_SOCKET_NUM] = {false, false, false, false};
    u32 m_cb[MAX_SOCKET_NUM][6] = {};
    u8* m_slot[kSlots][MAX_SOCKET_NUM] = {};
    u8* m_BlankPage = nullptr;
    u8* m_EmptyMapPage = nullptr;
    std::vector<u8> m_heap;  ///< every heap page buffer, one allocation
    PartEntry m_partitions[kMaxPartitions];  ///< the partition settings as read
    u32 m_partitionsRead = 0;
    u32 m_partition_num = 0;
    PartEntry m_PartTable[kMaxPartitions];
    u32 m_EpiaID = 0;
    u32 m_EpiaSize = 0;
    u8 m_EpiaInfo[kEpiaInfoBytes];
};

}  // namespace xsr
