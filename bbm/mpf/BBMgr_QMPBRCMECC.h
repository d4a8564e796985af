// "QMP with BRCM ECC": "Qualcomm Multiple Partition style" with debug lines of
// its own at construction, initialisation and destruction. Despite its name it
// computes no code: the spare area is programmed as the image has it.
#pragma once

#include <utility>

#include "BBMgr_QualcommMPF.h"

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
public:
    template <class... Args>
    explicit BBMgr_QMP_BRCM_ECC(Args&&... args) : BBMgr_QualcommMPF(std::forward<Args>(args)...) {
        Announce("BBMgr_QMP_BRCM_ECC construct\n");
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    ~BBMgr_QMP_BRCM_ECC() override;

private:
    static void Announce(const char* line);
};
