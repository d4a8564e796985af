// The EFS region layout of the Qualcomm EFS schemes: a boot/code partition of
// B logical blocks placed from block 0 over the socket's good blocks, and an
// EFS area that the image holds from logical block I ("EFS: Image Start
// block") on and that lies on the device from block D ("EFS: Device Start
// block") on, again over good blocks. The image's blocks between the two areas
// are not programmed; one variant maps them onto the good blocks after the boot
// partition as far as they stay below D. P = D - B is the padding the boot
// partition may lose to bad blocks. What differs between the schemes (the bad
// block check, the gap) is data in an EfsVariant.
//
// Contract:
//  - Logical blocks 0 .. N - 1 (N = min(image blocks, device blocks - bad
//    block allowance)); a block without a physical one translates to
//    0xFFFFFFFF on that socket. The boot partition never reaches D, the gap
//    never reaches D, the EFS area never leaves the device.
//  - Settings that do not fit the device (B above it, I or D at or past its
//    end, D below B) are refused with 553: nothing is selected for programming
//    and nothing is mapped. I > D is reported (553) and the layout kept, with
//    the padding at its construction value.
#pragma once

#include <string>
#include <utility>

#include "mpf/PartitionMap.h"
#include "skip/BBMgr_Qualcomm.h"

/// The check each scheme makes of a socket's bad blocks at power-up.
enum class EfsCheck {
    StartGoodAndPaddingBelow,  ///< D good; at most P bad blocks below D
    PaddingUpToStart,          ///< at most P bad blocks at or below D (D may be bad)
    TotalWithinPadding,        ///< at most P bad blocks on the socket (D may be bad)
};

struct EfsVariant {
    const char* file;  ///< the scheme's file name, for its errors
    EfsCheck check;
    bool mapsGap;      ///< the gap B .. I - 1 is laid after the boot partition while below D
};

class QualcommEfsScheme : public BBMgr_Qualcomm {
public:
    template <class... Args>
    explicit QualcommEfsScheme(const EfsVariant& variant, Args&&... args)
        : BBMgr_Qualcomm(std::forward<Args>(args)...), m_variant(&variant) {}

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override { m_efs_map.translate(log, phys); }
    using BadBlockMgr::BlockNumTranslate;
    int BadBlocksReadNotify() override;

    u32 ImageFsStart() const { return m_img_fs_start; }
    u32 DeviceFsStart() const { return m_dev_fs_start; }
    u32 Padding() const { return m_fs_padding; }
    u32 BootSize() const { return m_boot_size; }

protected:
    /// Later classes of a family choose their own variant before Initialize.
    void SetVariant(const EfsVariant& variant) { m_variant = &variant; }

private:
    /// The check of socket s: the event-log text, or empty when it passes.
    std::string CheckSocket(unsigned s) const;
    void MapBlocks();

    const EfsVariant* m_variant;
    u32 m_img_fs_start = 1023;
    u32 m_dev_fs_start = 1023;
    u32 m_fs_padding = 123;
    u32 m_boot_size = 900;
    const char* m_devStartName = "EFS: Device Start block";
    const char* m_imgStartName = "EFS: Image Start block";
    const char* m_bootSizeName = "EFS: Boot/Code Partition Size";
    bool m_layoutValid = false;
    mpf::PartitionMaps m_efs_map;
};
