#include "BBMgr_SkipMPF.h"

#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_SkipMPF";
}

BBMGR_REGISTER_SCHEME(SkipMPF, 66, "Skip with Partition style", kFile, &BBMgr_SkipMPF::Construct)

BadBlockMgr* BBMgr_SkipMPF::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SkipMPF>(params); }

void BBMgr_SkipMPF::Initialize() {
    BadBlockMgr::Initialize();
    SetUpSmp(kPartitions, kFile, 0, true);
    BuildMarkTable(*this, m_mark, kFile);
}

void BBMgr_SkipMPF::BuildMarkTable(BadBlockMgr& mgr, mpf::MarkTable& table, const char* file) {
    if (!table.built() && table.create(mgr, kMarkCodes, file)) mpf::ApplyMarkSettings(mgr, table, file);
}

BBMgr_SkipMPF::~BBMgr_SkipMPF() { bbmgr_platform::DebugText("BBMgr_SkipMPF: dtor\n"); }
