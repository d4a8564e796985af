// Temporary bodies for the StdNand operations that are still to be written.
// Each raises nothing and answers its failure code. Remove a stub when its
// real body lands.
#include "StdNand.h"


// --- initialisation ---

// --- power up, identification, power down ---

// --- bad block detection ---

// --- socket, die and address control ---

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
