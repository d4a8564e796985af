#include "lm_alg.h"

#include <string_view>
#include <vector>

#include "LM_Phapi.h"
#include "SPA_34MS01G200_FBGA63.h"
#include "StdNand.h"
#include "dbgprintf.h"

#if __has_include("BuildDate.h")
#include "BuildDate.h"
#endif
#ifndef NAND_BUILD_DATE
#define NAND_BUILD_DATE "Jan 01 1970 00:00:00"
#endif

// --- section images ------------------------------------------------------------------------

#define LM_ALG_IDENTITY "5A4E3101"

namespace {

constexpr std::string_view kConfigText =
    "OSE_LM_IDENTITY=" LM_ALG_IDENTITY "\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=" LM_ALG_IDENTITY "\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n";
// Pins the exact text length, so any edit must update this number too; the identity occurs twice,
// so one extra character there makes it 272.
static_assert(kConfigText.size() == 270);
static_assert(0x44 + kConfigText.size() <= kLmConfigBlockSize);

template <std::size_t N>
constexpr void putWord(std::array<std::uint8_t, N>& b, std::size_t at, std::uint32_t v) {
    // Most significant byte first whatever the compiling machine's order: 0x2BAD4ADA is stored as
    // 2B AD 4A DA.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
template <std::size_t N>
constexpr void putText(std::array<std::uint8_t, N>& b, std::size_t at, std::string_view t) {
    // Copies no terminator; the zeros after a text come from the block's value-initialisation.
    for (std::size_t i = 0; i < t.size(); ++i) b[at + i] = static_cast<std::uint8_t>(t[i]);
}

constexpr std::array<std::uint8_t, kLmConfigBlockSize> makeConfigBlock() {
    std::array<std::uint8_t, kLmConfigBlockSize> b{};
    putWord(b, 0x00, 0x2BAD4ADA);  // magic
    putWord(b, 0x04, 0x1000);      // size of the text area
    putWord(b, 0x08, static_cast<std::uint32_t>(kConfigText.size()));
    // 0x14: the block's own address, filled in when the module is linked and loaded.
    putText(b, 0x24, "OSE load module");
    putText(b, 0x44, kConfigText);
    return b;
}

#define LM_ALG_COMPILER "gcc" __VERSION__

constexpr std::string_view kMakerLine = "Velmora Corporation Algorithm";
constexpr std::string_view kSignatureText =
    "OS=OSE 4.3.1\n"
    "Compiler=" LM_ALG_COMPILER "\n"
    "Builddate=" NAND_BUILD_DATE "\n"
    "Encryption=1\n"
    "Signature=D5969C84125BC6AF39A4994D4D79E4AB4C65AD549C9DBF09F2283364B8";
// The compiler version and build date vary in length, so this stops a build whose text would run
// past the block: 1052 - 40 leaves 1012 bytes.
static_assert(40 + kSignatureText.size() <= kAlgSignatureBlockSize);

constexpr std::array<std::uint8_t, kAlgSignatureBlockSize> makeSignatureBlock() {
    std::array<std::uint8_t, kAlgSignatureBlockSize> b{};
    putText(b, 0, kMakerLine);
    putText(b, 40, kSignatureText);
    return b;
}

}  // namespace

// Nothing here refers to the block, so `used` keeps the compiler from dropping it.
__attribute__((section(".ose_lm_conf"), used)) const std::array<std::uint8_t, kLmConfigBlockSize>
    OseLmConfigBlock = makeConfigBlock();
__attribute__((section(".alg_signature"), used)) const std::array<std::uint8_t, kAlgSignatureBlockSize>
    AlgSignatureBlock = makeSignatureBlock();

// --- host link ---------------------------------------------------------------------------------

void lm_alg_main() { LmAlgInit(); }

void LmAlgInit() {
    KTAlgorithm* alg = AlgoCreate();
    if (alg == nullptr) {
        dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
    } else {
        // The first element is the count of signal numbers that follow. Other signals stay queued
        // meanwhile, so an early unlink is handled by the loop below.
        static const ose::SIGSELECT linkOnly[] = {1, LM_ALG_SIG_LINK};
        ose::SIGNAL* sig = ose::receive(linkOnly);
        dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
        ProgAPI* api = nullptr;
        // The size is checked before the pointer is read; a signal that is too short leaves api
        // null, and that null is what gets passed on.
        if (ose::sigsize(&sig) >= sizeof(LmAlgLinkRequest)) api = reinterpret_cast<LmAlgLinkRequest*>(sig)->progApi_p;
        {
            // Errors while the host link is made are recorded, never unwound:
            // this process has no host operation to end.
            HostNoThrowScope noThrow;
            alg->ProgApiPtrSet(api);
        }
        ose::SIGNAL* reply = ose::alloc(sizeof(LmAlgLinkReply), LM_ALG_SIG_LINK);
        reinterpret_cast<LmAlgLinkReply*>(reply)->alg_p = alg;
        // The sender is taken from the request, so sig must be freed only after this.
        ose::send(&reply, ose::sender(&sig));
        dbgprintf("LmAlgInit():  Sent ptr to KTAlgorithm.\n");
        ose::free_buf(&sig);
    }
    for (;;) {
        ose::SIGNAL* sig = ose::receive(ose::kAnySig);
        if (sig->sigNo == LM_ALG_SIG_UNLINK) {
            if (alg != nullptr) {
                KTAlgorithm::AlgorithmDestruct(alg);
                // Cleared so that a repeated unlink is still answered but destroys nothing twice.
                alg = nullptr;
            }
            ose::SIGNAL* reply = ose::alloc(sizeof(LmAlgUnlink), LM_ALG_SIG_UNLINK);
            ose::send(&reply, ose::sender(&sig));
        } else {
            dbgprintf("LmAlgInit(): Received unknown signal\n");
        }
        ose::free_buf(&sig);
    }
}

void LmAlgModuleStart() {
    const ose::PROCESS pid =
        ose::create_process(ose::OS_PRI_PROC, kLmAlgProcessName, lm_alg_main, kLmAlgStackSize, kLmAlgPriority);
    ose::start(pid);
    ose::stop(ose::current_process());
}

// --- test isolation ------------------------------------------------------------------------------

namespace {
std::vector<void (*)()>& resetHooks() {
    // Built on first use, because hooks register from static initialisers whose order across
    // source files is not fixed.
    static std::vector<void (*)()> hooks;
    return hooks;
}
}  // namespace

LmAlgTestResetHook::LmAlgTestResetHook(void (*reset)()) {
    if (reset != nullptr) resetHooks().push_back(reset);
}

void LmAlgTestReset() {
    LM_Phapi::TestReset();
    SPA_34MS01G200_FBGA63::ResetRecords();
    StdNand::bDisable_QL = false;
    for (auto* hook : resetHooks()) hook();
}
