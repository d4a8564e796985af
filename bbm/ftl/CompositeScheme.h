// Composite schemes: one device shared by two target structures, each laid
// down by a registered scheme built by its unique ID inside the composite.
//
// The front scheme manages the device from block 0 (and gets the whole
// device's record); the rear scheme gets a record of its own part of the
// device (its device and image blocks reduced) and sees that part as a device
// of its own, its block b being the composite's block b + base. Every
// operation is forwarded by block range; the rear scheme's answers are
// shifted back. The rear scheme talks to the host through a shim that shifts
// its selections (SectorSelectSet/Get) to the composite's block numbers, so
// that it selects its own blocks and not the front's; every other host
// service passes through.
//
// Layout (N = the rear scheme's NumBlocksProgGet, its last two logical blocks
// its map blocks):
//   logical [0, base + shift)              the front scheme's
//   logical [base + shift, base + N - 2)   the rear's user blocks b + base + shift
//   logical base + N - 2, base + N - 1     the rear's map blocks N - 2, N - 1
// (shift: blocks of the image in front of the rear's data that are not
// programmed; 0 unless the front scheme has a data offset). Page 0 of the map
// blocks is the rear's page with spare bytes 0 to 7 set to the target's
// marker; every other page is the front scheme's.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

namespace ftl {

using u32 = std::uint32_t;

class CompositeScheme;

/// The rear scheme's host services: the composite's host with the selections
/// shifted to composite block numbers.
class ShiftedSelectionHost final : public FlashProgAPI {
public:
    void Attach(FlashProgAPI* host, const CompositeScheme* owner) {
        m_host = host;
        m_owner = owner;
    }

    bool SectorSelectGet(u32 kind, u32 block) override;
    void SectorSelectSet(u32 kind, u32 block, bool on) override;

    void Supply1Set(u16 level, int apply) override { m_host->Supply1Set(level, apply); }
    void Supply2Set(u16 level, int apply) override { m_host->Supply2Set(level, apply); }
    void Supply3Set(u16 level, int apply) override { m_host->Supply3Set(level, apply); }
    void PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int a, int b) override { m_host->PinLevelSet(pin, level, a, b); }
    int SysEventCheck() override { return m_host->SysEventCheck(); }
    void PinModeSet(PIN_NAME_E pin, u32 mode, u32 level) override { m_host->PinModeSet(pin, mode, level); }
    void Delay1(u32 units) override { m_host->Delay1(units); }
    void Delay2(u32 units) override { m_host->Delay2(units); }
    hw::BusAddr AlgBaseAddrGet() override { return m_host->AlgBaseAddrGet(); }
    hw::BusAddr GangSktAddrGet() override { return m_host->GangSktAddrGet(); }
    hw::BusAddr CompareDataAddrGet() override { return m_host->CompareDataAddrGet(); }
    hw::BusAddr CompareMaskAddrGet() override { return m_host->CompareMaskAddrGet(); }
    const char* JobInfoStrGet(u32 item) override { return m_host->JobInfoStrGet(item); }
    bool HostFlagGet(u32 id) override { return m_host->HostFlagGet(id); }
    hw::BusAddr SingleSktAddrGet() override { return m_host->SingleSktAddrGet(); }
    void NandCtrlPinsSet(u32 mode, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) override {
        m_host->NandCtrlPinsSet(mode, we, oe, ale, cle);
    }
    bool SocketFailReport(AlgorithmTypes::DEV_OP_E op, u8 socketMask, u32 address, u16 data) override {
        return m_host->SocketFailReport(op, socketMask, address, data);
    }
    void TimingSet(u32 value) override { m_host->TimingSet(value); }
    void* MemAlloc(u32 bytes) override { return m_host->MemAlloc(bytes); }
    void MemFree(void* p) override { m_host->MemFree(p); }
    bool SFValueGet(const char* name, u32* value) override { return m_host->SFValueGet(name, value); }
    bool SFStringGet(const char* name, char** text) override { return m_host->SFStringGet(name, text); }
    void EvtLogPost(const char* text) override { m_host->EvtLogPost(text); }
    bool PinAvailQuery(PIN_NAME_E pin) override { return m_host->PinAvailQuery(pin); }
    void ErrorThrow(u32 code, u16 line, const char* file, const char* text) override {
        m_host->ErrorThrow(code, line, file, text);
    }
    void SocketStateSet(u32 state, u32 socket) override { m_host->SocketStateSet(state, socket); }
    u32* CurOpPtrGet() override { return m_host->CurOpPtrGet(); }
    int SocketStateGet(u32 socket) override { return m_host->SocketStateGet(socket); }
    u32 WorkSpaceGet(void** where) override { return m_host->WorkSpaceGet(where); }
    u32 ImageBufGet(u32 offset, u8** buffer, u32 length) override { return m_host->ImageBufGet(offset, buffer, length); }
    void ReadPhaseSet(u32 phase) override { m_host->ReadPhaseSet(phase); }
    hw::BusAddr FPGARegAddrGet(u32 index) override { return m_host->FPGARegAddrGet(index); }
    void ScanModeSet(u32 mode) override { m_host->ScanModeSet(mode); }
    void PowerStateSet(u32 state) override { m_host->PowerStateSet(state); }
    void SectorSelectCommit() override { m_host->SectorSelectCommit(); }
    int JobTypeGet() override { return m_host->JobTypeGet(); }
    bool MassStorageCtrl(u32 cmd, u64* state, u64* position, u64* extra) override {
        return m_host->MassStorageCtrl(cmd, state, position, extra);
    }

private:
    FlashProgAPI* m_host = nullptr;
    const CompositeScheme* m_owner = nullptr;
};

/// What a composite states about itself.
struct CompositeVariant {
    const char* file;          ///< source file name of its errors
    const char* className;     ///< the class named in its debug lines
    u32 frontId;               ///< unique ID of the front scheme
    u32 rearId;                ///< unique ID of the rear scheme
    const char* frontMissing;  ///< 553 text when the front scheme was not built
    const char* rearMissing;   ///< 553 text when the rear scheme was not built
    /// Every bad block goes to the front scheme (else only those below the rear's base).
    bool frontTakesAll;
    /// Page 0 of a block past the rear's end raises 553 (else it goes to the rear).
    bool rearEndChecked;
};

class CompositeScheme : public BadBlockMgr {
public:
    CompositeScheme(const CompositeVariant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                    u32 blk_bad_max, u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                    u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                    u32 bbmark_offset);

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// The smallest of base + N, the device's and the image's blocks (0 when refused).
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int ReportBadBlock(u16 sktMask, u32 blk) override;
    void NewDevicesNotify() override;
    /// The framework's checks, then the front's, then the rear's; the first non-zero answer.
    int BadBlocksReadNotify() override;
    /// Rear scheme first, then front, so the object buffer frees its newest block each time.
    ~CompositeScheme() override;

    /// Builds the registered scheme `id` from `params` (553 when none is registered
    /// or it cannot be built); null on failure.
    BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, u32 id);

    /// The composite's block of the rear scheme's block b.
    u32 RearToComposite(u32 b) const;

    BadBlockMgr* m_front_mgr = nullptr;
    BadBlockMgr* m_rear_mgr = nullptr;

protected:
    /// Reads the scheme's settings into the layout below (after the framework's Initialize).
    virtual void ReadLayout() = 0;
    /// The rear's map blocks: logical base + N - 2 and base + N - 1 of the composite.
    u32 RearBlocks() const;

    u32 m_base = 0;          ///< the rear scheme's block 0 is the composite's block m_base
    u32 m_shift = 0;         ///< unprogrammed image blocks in front of the rear's data
    u32 m_rear_end = 0;      ///< the rear's part of the device ends before this block
    u32 m_rear_dev_blocks = 0;
    u32 m_rear_img_blocks = 0;
    bool m_refused = false;  ///< the composite cannot serve this device: nothing is programmed
    const CompositeVariant m_variant;

private:
    BB_SCHEME_PARAMS Record(u32 dev_blocks, u32 img_blocks);
    ShiftedSelectionHost m_rear_host;
};

}  // namespace ftl
