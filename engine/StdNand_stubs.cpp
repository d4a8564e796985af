// Temporary bodies for the StdNand operations that are still to be written.
// Each raises nothing and answers its failure code. Remove a stub when its
// real body lands.
#include "StdNand.h"


// --- initialisation ---

// --- power up, identification, power down ---

// --- bad block detection ---

// --- socket, die and address control ---

// --- program ---

// --- verify and read ---

// --- erase and blank check ---

// --- pre-programmed blocks ---

// --- OTP area ---
