// Temporary bodies for the StdNand operations that are still to be written.
// Each raises nothing and answers its failure code. Remove a stub when its
// real body lands.
#include "StdNand.h"
#include "BadBlockMgr.h"


// --- initialisation ---

// --- power up, identification, power down ---

// --- bad block detection ---

// --- socket, die and address control ---

// --- program ---
int StdNand::ProgramBlock_SM(ImagePageInfo&, u32, u32*) { return 6; }

// --- verify and read ---
int StdNand::VerifyBlock_SM(ImagePageInfo&, u32, u32*) { return 11; }

// --- erase and blank check ---

// --- pre-programmed blocks ---
// Answers 0 (nothing to do) for a scheme without pre-programmed blocks.
int StdNand::PreProgVeriBlocks() { return m_bb_mgr_p != nullptr && m_bb_mgr_p->GetNumBlocksPreProg() > 0 ? 6 : 0; }
void StdNand::PreProgVeriBlocksFlagRestore() {}

// --- OTP area ---
int StdNand::BlankCheckOTP() { return 3; }
int StdNand::ProgramOTP(ImagePageInfo&) { return 6; }
int StdNand::VerifyOTP(ImagePageInfo&) { return 11; }
int StdNand::ReadOTP(ImagePageInfo&) { return 12; }
