#include "RsUnitTable.h"

#include <cstring>

#include "NfcReedSolomon.h"

namespace mpf::rs_unit_table {

const u8 kEmptyMain[16] = {'B', 'b', 't', '0', 0x01, 0xFF, 0xFF, 0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
const u8 kEmptyMirror[16] = {'1', 't', 'b', 'B', 0x01, 0xFF, 0xFF, 0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

void Sign(u8* page, bool main) { std::memcpy(page + unit_table::kSigAt, main ? kEmptyMain : kEmptyMirror, 16); }

u32 SelfTest(const u8* page, u8* stored, u8* computed) {
    nfc_rs::Parity(page, computed);
    std::memcpy(stored, page + kParityAt, nfc_rs::kParityBytes);
    return static_cast<u32>(nfc_rs::kParityBytes);
}

void Code(u8* page, u32 units) {
    for (u32 u = 0; u < units; ++u) {
        u8* unit = page + u * unit_table::kUnitBytes;
        nfc_rs::Parity(unit, unit + kParityAt);
    }
}

int Check(const BadBlockMgr& mgr, u8* page, u32 bytes) {
    static const ecc::BitErrorCorrector code(nfc_rs::kMessageBytes, nfc_rs::kParityBytes, 2,
                                             [](const u8* m, u8* c) { nfc_rs::Parity(m, c); });
    CodedUnit units[2];
    // The parity is written after the page's exchange on 16-bit devices: over the page as the device holds it.
    return CorrectUnits(mgr, page, bytes, code, units, MapUnits(mgr, units), true);
}

UnitTableSteps Steps(u32 units) {
    UnitTableSteps steps;
    steps.sign = Sign;
    steps.selfTest = SelfTest;
    steps.code = [units](u8* page) { Code(page, units); };
    return steps;
}

}  // namespace mpf::rs_unit_table
