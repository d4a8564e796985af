// The table pages of the partition schemes that keep a main ("Bbt0") and a
// mirror ("1tbB") flash bad block table in page 0 of the device's last two
// logical blocks, inside the controller's first 528-byte unit: the two-bit map
// from byte 0, stepping over the unit's 16 spare bytes; the signature block in
// those spare bytes; then the scheme's code over unit 0 (and unit 1). The
// schemes differ in the code, its self-test, what they post and what an
// inactive socket gets: those come as steps; the page itself is built by the
// table page builder (TablePage) on the page as the scheme signed it.
//
// The partition toolkit, one component a file: settings and checks
// (PartitionTable), maps (PartitionMap), program selection and the refusal
// (ProgramSelection), table blocks (TablePlacement), table pages
// (TablePage over bbm/FlashBbt, UnitTablePage), read-back (TableReadBack).
#pragma once

#include <functional>

#include "FlashBbt.h"
#include "TablePage.h"
#include "TableReadBack.h"

namespace mpf {

namespace unit_table {
constexpr u32 kSigAt = 512;      ///< the first unit's spare bytes: signature, version, 0xFF 0xFF
constexpr u32 kCodeAt = 519;     ///< the code of unit 0 (unit 1's at kUnitBytes + kCodeAt)
constexpr u32 kUnitBytes = 528;  ///< 512 data bytes and 16 spare bytes
constexpr flash_bbt::MapLayout kMap{0, 512, 16};
}  // namespace unit_table

/// What each scheme does its own way while its table pages are built.
struct UnitTableSteps {
    /// Writes unit 0's spare bytes of the main (true) or the mirror table.
    std::function<void(u8* page, bool main)> sign;
    /// The code's self-test on the signed page: fills `stored` (what the code
    /// must give, at most 16 bytes) and `computed`; answers how many bytes count.
    std::function<u32(const u8* page, u8* stored, u8* computed)> selfTest;
    /// Told of each bad block entered: socket index, block, byte position, the byte's new value.
    std::function<void(unsigned s, u32 block, u32 at, u8 value)> added;
    /// Writes the code of the finished page (bytes swapped already on 16-bit devices).
    std::function<void(u8* page)> code;
    /// An inactive socket keeps the blank page (true) or gets no page (false).
    bool inactiveBlank = true;
};

/// How these tables are read back at power-up: the main signature at byte 512,
/// the mirror serving a socket whose main tables failed, the map as the page
/// layout places it, a table's own block marked bad put into the erase and
/// program selections, "Malloc is not successful." for a failed allocation;
/// `levels`: the lines graded by "Debug Messages in Eventlog"; `check`: the
/// scheme's code check (ReadBackForm::check).
ReadBackForm UnitTableReadBack(const char* file, bool levels, int (*check)(const BadBlockMgr&, u8*, u32));

/// The units of a table page that hold map bytes, for a code that keeps its
/// check bytes at unit byte kCodeAt: unit 0, and unit 1 when the map reaches
/// it. Answers how many of the two entries of `units` are filled.
u32 MapUnits(const BadBlockMgr& mgr, CodedUnit (&units)[2]);

/// Hands out every socket's page buffer of `readBack` in `data`, filled with
/// 0xFF over `bytes` (a socket without a buffer gets none).
void HandOutBlankPages(const TableReadBack& readBack, u8** data, u32 bytes);

/// Builds page 0 of the main (`main`) or the mirror table block in the page of
/// every active socket (data[s], blank and `bytes` long, at least two units):
/// signed, the self-test passed, then BuildTablePage (the socket's listed bad
/// blocks entered, the bytes of every word swapped on 16-bit devices, then
/// coded). When the
/// self-test differs, "BB-TABLE ECC Calculation Error! %X %X %X " (byte,
/// stored, computed) is posted for each differing byte, no page is handed out
/// and error 552 "Bbt0 Signature has wrong ECC value." is raised: false then.
bool BuildUnitTables(BadBlockMgr& mgr, const char* file, bool main, u8** data, u32 bytes,
                     const UnitTableSteps& steps);

}  // namespace mpf
