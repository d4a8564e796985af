// The records that describe a device. DEVPARMS, DEVPINS and DEVSECTORS are also
// handed to the host, so their layouts are fixed byte for byte (big-endian on
// the target; DevParmsImage and friends give that image here).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AlgorithmTypes.h"

struct DEVPARMS {
    std::uint32_t HostField1;      // read only by the host
    std::uint32_t AdapterNum;      // socket adapter number
    std::uint16_t HostField2;      // read only by the host
    std::uint16_t ManufacturerID;  // first identifier byte expected
    std::uint16_t DeviceID;        // second identifier byte; follows the selected die
    std::uint8_t DataWidth;        // bus width in bits (8 or 16)
    std::uint8_t Pad0;
    std::uint32_t DevSize;     // bytes including spare areas (host only)
    std::uint32_t NumSectors;  // sectors = erase blocks
    std::uint16_t NumPins;     // entries of DEVPINS (host only)
    std::uint16_t Supply1;
    std::uint16_t Supply2;
    std::uint16_t Supply3;
    std::uint32_t HostField3;
    std::uint32_t EraseTimeout;  // status polls allowed for an erase
    std::uint32_t ProgTimeout;   // status polls allowed for a page program
    std::uint32_t HostField4;
    std::uint32_t BBMarkOffset;  // bit 15 set: bits 0-14 are the mark word offset
    std::uint32_t CmdFlags;
    std::uint32_t ResetFlags;
    std::uint32_t AlgOptions;
    std::uint8_t Reserved[20];
};
static_assert(sizeof(DEVPARMS) == 84);
static_assert(offsetof(DEVPARMS, DeviceID) == 0x0C && offsetof(DEVPARMS, DataWidth) == 0x0E);
static_assert(offsetof(DEVPARMS, DevSize) == 0x10 && offsetof(DEVPARMS, NumPins) == 0x18);
static_assert(offsetof(DEVPARMS, Supply3) == 0x1E && offsetof(DEVPARMS, EraseTimeout) == 0x24);
static_assert(offsetof(DEVPARMS, BBMarkOffset) == 0x30 && offsetof(DEVPARMS, AlgOptions) == 0x3C);
static_assert(offsetof(DEVPARMS, Reserved) == 0x40);

// CmdFlags bits.
inline constexpr std::uint32_t CMD_LARGE_PAGE = 0x11;          // either bit: large-page command set
inline constexpr std::uint32_t CMD_RESUME_READ = 0x10;         // resume data output after a status poll
inline constexpr std::uint32_t CMD_ADDR_PER_SOCKET = 0x100;    // per-socket address registers, irqs off
inline constexpr std::uint32_t CMD_STATUS_EVERY_PAGE = 0x1000;
inline constexpr std::uint32_t CMD_CE_PULSE = 0x10000;
inline constexpr std::uint32_t CMD_CE_PULSE_SAFETY_ID = 0x20000;
inline constexpr std::uint32_t CMD_READY_BIT_GIVEN = 0x800000;  // bits 20-22: ready bit number

// ResetFlags bits.
inline constexpr std::uint32_t RST_BEFORE_PROGRAM = 0x1;
inline constexpr std::uint32_t RST_DIE_AFTER_ID = 0x2;
inline constexpr std::uint32_t RST_BEFORE_READ = 0x4;
inline constexpr std::uint32_t RST_NONE_AFTER_ERASE = 0x8;
inline constexpr std::uint32_t RST_AFTER_VERIFY_BLOCK = 0x10;
inline constexpr std::uint32_t RST_FF_BEFORE_SOCKET_CHANGE = 0x20;
inline constexpr std::uint32_t RST_BEFORE_MARK_READ = 0x40;

// AlgOptions bits.
inline constexpr std::uint32_t ALG_ERASE_BY_SCHEME = 0x1;
inline constexpr std::uint32_t ALG_DUMMY_ID_READ = 0x2;
inline constexpr std::uint32_t ALG_FORCE_STD_MODE = 0x4;
inline constexpr std::uint32_t ALG_MARK_PAGES = 0x70;
inline constexpr std::uint32_t ALG_MARK_INVERTED = 0x80;
inline constexpr std::uint32_t ALG_DIES_MINUS_1 = 0xF00;
inline constexpr std::uint32_t SUBTRACT_STARTBLK = 0x1000;
inline constexpr std::uint32_t ALG_IRQ_OFF_VERIFY_ADDR = 0x40000000;
inline constexpr std::uint32_t ALG_SUPPLY_ORDER_312 = 0x80000000;

/// One package position: the programmer pin on it and how it is driven.
struct DEVPINS {
    std::uint32_t PinName;  // PIN_NAME_E
    std::uint32_t PinMode;  // 0 not connected, 1 control, 4 strobe/data, 10 and 11 supply
};
static_assert(sizeof(DEVPINS) == 8);

/// One sector (erase block): inclusive byte addresses including spare areas.
struct DEVSECTORS {
    std::uint32_t StartAddr;
    std::uint32_t EndAddr;
};
static_assert(sizeof(DEVSECTORS) == 8);

/// 64-bit description kept by Alg64 for devices that need it (none here).
struct DEVSECTORGROUPS {
    std::uint64_t NumSectors;
    std::uint64_t SectorSize;
};
struct DEVPARMS_64 {
    std::uint64_t DevSize;
    std::uint64_t NumSectors;
};

/// The device file's parameter record (sized with sizeof: it carries a pointer).
struct StdNandParamsPins {
    std::uint32_t DevBlocks;
    std::uint32_t ImgBlocks;  // blocks the algorithm may use
    std::uint32_t PagesPerBlock;
    std::uint32_t BlkBadMax;  // bad blocks allowed per device
    std::uint32_t MainWords;  // main area per page in bus words
    std::uint32_t SpareWords;
    std::uint32_t AleStyle;  // address-cycle style
    std::uint32_t ReadTimeout;
    std::uint32_t ResetTimeout;
    PIN_NAME_E PinWE, PinOE, PinALE, PinCLE, PinCE, PinSE;
    const char* BBTypeSettingName;  // null: "Bad block handling type"
    std::uint32_t SectorOffset;     // added to block numbers in the host's selection
    std::uint8_t Unused;
    std::uint8_t WaitStates;  // sequencer wait states
};

/// The older parameter record: the first nine fields of StdNandParamsPins.
struct StdNandParams {
    std::uint32_t DevBlocks, ImgBlocks, PagesPerBlock, BlkBadMax, MainWords, SpareWords, AleStyle, ReadTimeout,
        ResetTimeout;
};

/// One OTP page: where its data lies in the image and on the device.
struct NAND_OTP_Entry {
    std::uint32_t Sector;  // image sector holding the page's data
    std::uint32_t Block;   // device block
    std::uint32_t Page;    // page within the block
    std::uint32_t Column;  // added to the address, sent in the column cycles
};

/// OTP area description.
struct NAND_OTP_Info {
    static constexpr int kMaxEntryCmds = 8;
    std::uint32_t EntryCount;
    std::uint8_t EntryCmdCount;
    std::uint8_t EntryCmds[kMaxEntryCmds];
    std::uint8_t Flags;  // bit 0 read confirm after the address, bit 1 program confirm after the data
    std::uint8_t ReadConfirmCmd;
    std::uint8_t ProgConfirmCmd;
    const NAND_OTP_Entry* Entries;
};

/// One die of a multi-die device.
struct NandDieInfo {
    std::uint16_t DeviceID;
    PIN_NAME_E CEPin;
    std::uint32_t FirstBlock;
    std::uint32_t LastBlock;
    std::uint8_t Unused[16];
};

/// The records as the host reads them: big-endian byte images.
std::array<std::uint8_t, sizeof(DEVPARMS)> DevParmsImage(const DEVPARMS& p);
std::vector<std::uint8_t> DevPinsImage(const DEVPINS* pins, std::size_t count);
std::vector<std::uint8_t> DevSectorsImage(const DEVSECTORS* sectors, std::size_t count);
