// The load module's entry and host link: the configuration block the kernel's
// loader reads, the signature block the host reads, the module's one process
// and the signals by which the host obtains the algorithm object and later has
// it destroyed.
#pragma once

#include <array>
#include <cstdint>

#include "FlashProgAPI.h"
#include "KTAlgorithm.h"
#include "ose/ose.h"

// --- host signals --------------------------------------------------------------------
inline constexpr ose::SIGSELECT LM_ALG_SIG_LINK = 3;    ///< {3, host services} / {3, algorithm}
inline constexpr ose::SIGSELECT LM_ALG_SIG_UNLINK = 4;  ///< {4} / {4}

/// Signal 3 from the host: the host services object.
struct LmAlgLinkRequest {
    ose::SIGSELECT sigNo;
    ProgAPI* progApi_p;
};
/// Signal 3 to the host: the algorithm object (its KTAlgorithm face).
struct LmAlgLinkReply {
    ose::SIGSELECT sigNo;
    KTAlgorithm* alg_p;
};
/// Signal 4, both ways.
struct LmAlgUnlink {
    ose::SIGSELECT sigNo;
};

// --- the module's process ----------------------------------------------------------------
inline constexpr const char* kLmAlgProcessName = "lm_alg_main";
inline constexpr ose::OSPRIORITY kLmAlgPriority = 13;
inline constexpr ose::OSADDRESS kLmAlgStackSize = 4000;

/// Process body: serves the host signals for the life of the module.
void lm_alg_main();
/// Builds the algorithm object and serves the host signals; never returns.
[[noreturn]] void LmAlgInit();
/// The module's start-up code, run by the loader in the module's main process
/// once the static initialisers have run: creates and starts lm_alg_main, then
/// only waits.
void LmAlgModuleStart();

// --- section images --------------------------------------------------------------------------
inline constexpr std::size_t kLmConfigBlockSize = 0x1044;
inline constexpr std::size_t kAlgSignatureBlockSize = 1052;
/// The load-module configuration block (big-endian words, key=value lines).
extern const std::array<std::uint8_t, kLmConfigBlockSize> OseLmConfigBlock;
/// The algorithm signature block (maker line, key=value lines).
extern const std::array<std::uint8_t, kAlgSignatureBlockSize> AlgSignatureBlock;

// --- test isolation ----------------------------------------------------------------------------
/// Put every piece of module-wide state back as the static initialisers left
/// it (the hardware services, the device records, the engine's flags, and what
/// other areas hook in). Tests only.
void LmAlgTestReset();
/// An area with module-wide state of its own registers its reset here (from a
/// static initialiser).
struct LmAlgTestResetHook {
    explicit LmAlgTestResetHook(void (*reset)());
};
