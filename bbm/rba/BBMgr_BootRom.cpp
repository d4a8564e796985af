#include "BBMgr_BootRom.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_BootRom";
}  // namespace

BBMGR_REGISTER_SCHEME(BootRom, 225, "Boot Rom", kFile, &BBMgr_BootRom::Construct)

constexpr rba::RelocationVariant BBMgr_BootRom::kVariant{kFile, "BBMgr_BootRom", rba::PoolForm::BootRom,
                                                         rba::TableCode::BootRomBch};

BadBlockMgr* BBMgr_BootRom::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_BootRom>(params); }

BBMgr_BootRom::~BBMgr_BootRom() = default;
