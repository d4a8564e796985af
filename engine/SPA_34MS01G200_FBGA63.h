// The device file of this build: the 34MS01G200 in its 63-ball FBGA package
// (1024 blocks of 64 pages of 2048 + 64 bytes, 8 bits wide).
#pragma once

#include "DeviceRecords.h"
#include "KTAlgorithm.h"

namespace SPA_34MS01G200_FBGA63 {

inline constexpr int kNumPins = 63;
inline constexpr int kNumSectors = 1024;
/// This device's socket adapter: one with legacy control wiring, since the
/// device's strobe pins (WE A6, OE A7, ALE A5, CLE A4) are driven through the
/// FPGA only on such an adapter.
inline constexpr std::uint32_t kAdapterNum = 205;

/// The records handed to the host (DeviceID follows the selected die).
extern DEVPARMS DevParms;
extern DEVPINS DevPins[kNumPins];
extern DEVSECTORS DevSectors[kNumSectors];
/// The engine's parameter record.
extern const StdNandParamsPins Params;

/// Put the records back as built (test isolation).
void ResetRecords();

}  // namespace SPA_34MS01G200_FBGA63

/// Build the algorithm object for this device in the aligned object buffer;
/// answers its KTAlgorithm face, or null when it could not be built.
KTAlgorithm* AlgoCreate();
