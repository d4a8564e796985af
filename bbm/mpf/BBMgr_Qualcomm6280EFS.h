// "Qualcomm MSM6280 EFS style": the MSM6100 EFS layout, with a socket failing
// only when it has more bad blocks in all than the padding (its device FS start
// block may be bad; the EFS area skips it).
#pragma once

#include "BBMgr_QualcommEFS.h"

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
public:
    static const EfsVariant kVariant;

    template <class... Args>
    explicit BBMgr_Qualcomm6280EFS(Args&&... args) : BBMgr_QualcommEFS(std::forward<Args>(args)...) {
        SetVariant(kVariant);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Qualcomm6280EFS() override;
};
