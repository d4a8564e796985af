// Temporary bodies for the StdNand operations that are still to be written.
// Each raises nothing and answers its failure code. Remove a stub when its
// real body lands.
#include "StdNand.h"
#include "StdNand_pending.h"

#ifdef NAND_PENDING_NANDAPI
void NANDHardwareAPI::DeleteObj(NANDHardwareAPI*) {}
#endif

// --- initialisation ---
void StdNand::Initialize() {}
void StdNand::SetChipECC(u8 state) { m_ChipECCState = state; }
StdNand::u8 StdNand::QueryExpOnChipECCState(int) { return 0; }
int StdNand::GetNum512bPages(int bytes) { return (bytes + 511) / 512; }

// --- power up, identification, power down ---
void StdNand::PowerUp() {}
void StdNand::PowerDown() {}
bool StdNand::IDCheck() { return false; }
int StdNand::Protect() { return 0; }
int StdNand::VerifySecProt() { return 0; }
int StdNand::ReadSecProt() { return 0; }
void StdNand::SetUpPrePowerUp() {}
void StdNand::SetUpPostPowerUp() {}

// --- bad block detection ---
int StdNand::GetBBMarkPages(int) { return 2; }
int StdNand::GetRealBBMarkPage(int, int k) { return k; }

// --- socket, die and address control ---
int StdNand::BlockNumTranslate(u32 block, u32* phys, u32* dieBlock, u32* die) {
    for (int i = 0; i < kSockets; ++i) {
        if (phys) phys[i] = block;
        if (dieBlock) dieBlock[i] = block;
        if (die) die[i] = 0;
    }
    return 1;
}
bool StdNand::MisCompare(DEV_OP_E, u8, u32, u16) { return false; }
bool StdNand::CheckDieExist(u32, const u32*) { return true; }
bool StdNand::SwitchToDie(u32, const u32*) { return true; }
bool StdNand::SetDutsState(u32) { return false; }
int StdNand::BlkAddSet(u8, bool, u32, u32*, u32, u32, bool) { return 1; }
int StdNand::BlkAddSet(u8, bool, u32, u32, u32, bool) { return 1; }
int StdNand::ResetDevice() { return 1; }
int StdNand::ResetDie() { return 1; }
int StdNand::BusyWait(int, DEV_OP_E, u32, bool) { return 1; }
void StdNand::DisableAllDutsExcept(int, bool disabled[4]) {
    for (int i = 0; i < kSockets; ++i) disabled[i] = false;
}
void StdNand::EnableDutsExcept(int, bool*) {}
StdNand::u32 StdNand::GetSocketEnumFromWord(u32 s) { return s <= 4 ? s : 0; }

// --- program ---
int StdNand::Program(ImagePageInfo&) { return 6; }
int StdNand::ProgStatusCheck() { return 6; }
int StdNand::GetProgResult(u32, u32*, u32) { return 6; }
int StdNand::ProgramBlock_Std(ImagePageInfo&, u32, u32*) { return 6; }
int StdNand::ProgramBlock_SM(ImagePageInfo&, u32, u32*) { return 6; }

// --- verify and read ---
int StdNand::Verify(ImagePageInfo&) { return 11; }
int StdNand::Read(ImagePageInfo&) { return 12; }
int StdNand::VerifyBlock_Std(ImagePageInfo&, u32, u32*) { return 11; }
int StdNand::VerifyBlock_SM(ImagePageInfo&, u32, u32*) { return 11; }

// --- erase and blank check ---
int StdNand::BlankCheck() { return 3; }
int StdNand::Erase() { return 10; }
int StdNand::EraseBlock(u32, u32*, u32*) { return 10; }

// --- pre-programmed blocks ---
int StdNand::PreProgVeriBlocks() { return 6; }
void StdNand::PreProgVeriBlocksFlagRestore() {}

// --- OTP area ---
int StdNand::BlankCheckOTP() { return 3; }
int StdNand::ProgramOTP(ImagePageInfo&) { return 6; }
int StdNand::VerifyOTP(ImagePageInfo&) { return 11; }
int StdNand::ReadOTP(ImagePageInfo&) { return 12; }
