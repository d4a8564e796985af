#include "SPA_34MS01G200_FBGA63.h"

#include <array>
#include <cstring>

#include "StdNand.h"

namespace SPA_34MS01G200_FBGA63 {
namespace {

constexpr DEVPARMS kDevParms = {
    /*HostField1*/ 1,
    /*AdapterNum*/ kAdapterNum,
    /*HostField2*/ 0x6400,
    /*ManufacturerID*/ 0x0001,
    /*DeviceID*/ 0x00A1,
    /*DataWidth*/ 8,
    /*Pad0*/ 0,
    /*DevSize*/ 0x08400000,
    /*NumSectors*/ 1024,
    /*NumPins*/ kNumPins,
    /*Supply1*/ 180,
    /*Supply2*/ 800,
    /*Supply3*/ 175,
    /*HostField3*/ 0,
    /*EraseTimeout*/ 30000,
    /*ProgTimeout*/ 800,
    /*HostField4*/ 3,
    /*BBMarkOffset*/ 0x8000,
    /*CmdFlags*/ 0x00000001,
    /*ResetFlags*/ 0x00000001,
    /*AlgOptions*/ 0x00000000,
    /*Reserved*/ {},
};

constexpr std::array<DEVPINS, kNumPins> makePins() {
    std::array<DEVPINS, kNumPins> p{};
    for (auto& e : p) e = {NC, 0};
    auto at = [&p](int position, std::uint32_t name, std::uint32_t mode) { p[position - 1] = {name, mode}; };
    at(1, WP, 1);
    at(2, A5, 1);
    at(4, 0x000100A0, 1);
    at(5, A6, 4);
    at(6, 0x0F, 1);
    at(8, A7, 4);
    at(9, A4, 1);
    at(32, D0, 4);
    at(36, 0x01, 10);
    at(38, D1, 4);
    at(40, 0x01, 10);
    at(41, D5, 4);
    at(42, D7, 4);
    at(43, 0x03, 11);
    at(44, D2, 4);
    at(45, D3, 4);
    at(46, D4, 4);
    at(47, D6, 4);
    at(48, 0x03, 11);
    return p;
}
constexpr auto kDevPins = makePins();

constexpr std::uint32_t kBlockBytes = 64 * 2112;  // 0x21000
static_assert(kBlockBytes == 0x21000);

}  // namespace

DEVPARMS DevParms = kDevParms;
DEVPINS DevPins[kNumPins];
DEVSECTORS DevSectors[kNumSectors];

const StdNandParamsPins Params = {
    /*DevBlocks*/ 1024,
    /*ImgBlocks*/ 1024,
    /*PagesPerBlock*/ 64,
    /*BlkBadMax*/ 20,
    /*MainWords*/ 2048,
    /*SpareWords*/ 64,
    /*AleStyle*/ 2,
    /*ReadTimeout*/ 3000,
    /*ResetTimeout*/ 5000,
    /*PinWE*/ A6,
    /*PinOE*/ A7,
    /*PinALE*/ A5,
    /*PinCLE*/ A4,
    /*PinCE*/ CE2,
    /*PinSE*/ A9,
    /*BBTypeSettingName*/ nullptr,
    /*SectorOffset*/ 0,
    /*Unused*/ 0,
    /*WaitStates*/ 0,
};

void ResetRecords() {
    DevParms = kDevParms;
    for (int i = 0; i < kNumPins; ++i) DevPins[i] = kDevPins[i];
    for (std::uint32_t i = 0; i < kNumSectors; ++i) DevSectors[i] = {i * kBlockBytes, i * kBlockBytes + kBlockBytes - 1};
}

namespace {
// The tables are filled before anything can ask for them.
[[maybe_unused]] const bool kFilled = (ResetRecords(), true);
}  // namespace

}  // namespace SPA_34MS01G200_FBGA63

KTAlgorithm* AlgoCreate() {
    using namespace SPA_34MS01G200_FBGA63;
    StdNand* obj = StdNand::CreateObj(&DevParms, DevPins, DevSectors, &Params, 0, 0, 0, 0, 0, false);
    if (obj == nullptr) return nullptr;
    return static_cast<FlashAlg*>(obj);
}
