#include "BBMgr_Monahans_with_BCH_ECC.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_with_BCH_ECC";
}  // namespace

BBMGR_REGISTER_SCHEME(Monahans_with_BCH_ECC, 248, "Monahans with BCH ECC", kFile,
                      &BBMgr_Monahans_with_BCH_ECC::Construct)

constexpr rba::RelocationVariant BBMgr_Monahans_with_BCH_ECC::kVariant{kFile, "BBMgr_Monahans", rba::PoolForm::Monahans,
                                                                       rba::TableCode::BootRomBchDevice};

BadBlockMgr* BBMgr_Monahans_with_BCH_ECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Monahans_with_BCH_ECC>(params);
}

BBMgr_Monahans_with_BCH_ECC::~BBMgr_Monahans_with_BCH_ECC() = default;
