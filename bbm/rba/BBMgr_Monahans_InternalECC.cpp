#include "BBMgr_Monahans_InternalECC.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_InternalECC";
}  // namespace

BBMGR_REGISTER_SCHEME(Monahans_InternalECC, 230, "Monahans with InternalECC", kFile,
                      &BBMgr_Monahans_InternalECC::Construct)

constexpr rba::RelocationVariant BBMgr_Monahans_InternalECC::kVariant{
    kFile, "BBMgr_Monahans_InternalECC", rba::PoolForm::Monahans, rba::TableCode::OnChipFF};

BadBlockMgr* BBMgr_Monahans_InternalECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Monahans_InternalECC>(params);
}

BBMgr_Monahans_InternalECC::~BBMgr_Monahans_InternalECC() = default;
