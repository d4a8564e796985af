#include "BBMgr_Monahans_InternalECC_V2.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_InternalECC_V2";
}  // namespace

BBMGR_REGISTER_SCHEME(Monahans_InternalECC_V2, 233, "Monahans with InternalECC V2", kFile,
                      &BBMgr_Monahans_InternalECC_V2::Construct)

constexpr rba::RelocationVariant BBMgr_Monahans_InternalECC_V2::kVariant{
    kFile, "BBMgr_Monahans_InternalECC_V2", rba::PoolForm::Monahans, rba::TableCode::OmapSwitch};

BadBlockMgr* BBMgr_Monahans_InternalECC_V2::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Monahans_InternalECC_V2>(params);
}

BBMgr_Monahans_InternalECC_V2::~BBMgr_Monahans_InternalECC_V2() = default;
