// "Qualcomm MSM6100 EFS style": the EFS region layout with the gap between the
// boot/code partition and the EFS area left unmapped; a socket whose device FS
// start block is bad, or that has more bad blocks below it than the padding,
// fails.
#pragma once

#include <utility>

#include "mpf/QualcommEfs.h"

class BBMgr_QualcommEFS : public QualcommEfsScheme {
public:
    static const EfsVariant kVariant;

    template <class... Args>
    explicit BBMgr_QualcommEFS(Args&&... args) : QualcommEfsScheme(kVariant, std::forward<Args>(args)...) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_QualcommEFS() override;
};
