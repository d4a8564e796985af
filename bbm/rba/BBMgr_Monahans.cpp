#include "BBMgr_Monahans.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans";
}  // namespace

BBMGR_REGISTER_SCHEME(Monahans, 108, "Monahans BBM", kFile, &BBMgr_Monahans::Construct)

constexpr rba::RelocationVariant BBMgr_Monahans::kVariant{kFile, "BBMgr_Monahans", rba::PoolForm::Monahans,
                                                          rba::TableCode::Monahans6};

BadBlockMgr* BBMgr_Monahans::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Monahans>(params); }

BBMgr_Monahans::~BBMgr_Monahans() = default;
