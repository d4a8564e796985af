#include "BBMgr_Monahans_AtmelECC.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_AtmelECC";
}  // namespace

BBMGR_REGISTER_SCHEME(Monahans_AtmelECC, 201, "Monahans with AtmelECC", kFile, &BBMgr_Monahans_AtmelECC::Construct)

constexpr rba::RelocationVariant BBMgr_Monahans_AtmelECC::kVariant{kFile, "BBMgr_Monahans_AtmelECC",
                                                                   rba::PoolForm::Monahans, rba::TableCode::Atmel};

BadBlockMgr* BBMgr_Monahans_AtmelECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Monahans_AtmelECC>(params);
}

BBMgr_Monahans_AtmelECC::~BBMgr_Monahans_AtmelECC() = default;
