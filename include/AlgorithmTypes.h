// Enums shared by the algorithm class layer, the engine and the host interface.
#pragma once

#include <cstdint>

/// Empty class that scopes the shared enums; base of KTAlgorithm and AlgImagePaging.
class AlgorithmTypes {
public:
    enum ALGO_TYPE_E : std::uint32_t {
        ALGO_TYPE_BASIC = 1,
        ALGO_TYPE_FLASH = 2,
        ALGO_TYPE_FLASH_EXT_A = 3,
        ALGO_TYPE_FLASH_EXT_B = 4,
        ALGO_TYPE_STDNAND = 5,
        ALGO_TYPE_PAGED = 6,
        ALGO_TYPE_PAGED_BUF_A = 8,
        ALGO_TYPE_PAGED_BUF_B = 9,
    };

    /// Operation code carried by every per-socket failure.
    enum DEV_OP_E : std::uint32_t {
        IDCHECK = 0,
        BLANKCHECK = 1,
        ERASE = 2,
        PROGRAM = 3,
        VERIFY = 5,
        READ = 6,
        BADBLOCK = 7,
        NO_OP = 23,
    };

    enum ALG_SUPPORT_QUERY_E : std::uint32_t {
        ALG_SUPPORT_PAGING = 0,
        ALG_SUPPORT_QL = 2,
    };

    /// 8-bit oscillator frequency code.
    enum OSC_FREQ_E : std::uint8_t {};
};

enum PROG_API_TYPE_E : std::uint32_t {
    PROG_API_TYPE_PROGAPI = 1,
    PROG_API_TYPE_FLASHPROGAPI = 2,
};

/// Programmer pins. NC (not connected) is 0x1F; the address-line pins A0..A31
/// are consecutive, which GetAdxRegValue relies on.
enum PIN_NAME_E : std::uint32_t {
    NC = 0x1F,
    A0 = 0x20, A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11, A12, A13, A14, A15,
    A16, A17, A18, A19, A20, A21, A22, A23, A24, A25, A26, A27, A28, A29, A30, A31,
    D0 = 0x40, D1, D2, D3, D4, D5, D6, D7, D8, D9, D10, D11, D12, D13, D14, D15,
    CE1 = 0x50, CE2, OE1, OE2, WE1, WE2, WP,
    /// Socket-specific pins of the accelerated FPGA.
    EXT1 = 0x60, EXT2, EXT3, EXT4, AUX1,
};

enum PIN_LEVEL_E : std::uint32_t {
    LOW = 0,
    HIGH = 1,
};
