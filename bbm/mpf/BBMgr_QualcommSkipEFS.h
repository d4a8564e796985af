// "Qualcomm MSM EFS Skip": the EFS region layout with the gap between the
// boot/code partition and the EFS area laid onto the good blocks after the boot
// partition as far as they stay below the device FS start (the rest of the gap
// unmapped and out of the erase selection). A socket fails with more bad blocks
// at or below the device FS start than the padding; that block may be bad.
#pragma once

#include <utility>

#include "mpf/QualcommEfs.h"

class BBMgr_QualcommSkipEFS : public QualcommEfsScheme {
public:
    static const EfsVariant kVariant;

    template <class... Args>
    explicit BBMgr_QualcommSkipEFS(Args&&... args) : QualcommEfsScheme(kVariant, std::forward<Args>(args)...) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_QualcommSkipEFS() override;
};
