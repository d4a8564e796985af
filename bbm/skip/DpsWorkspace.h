// The boot workspace of i.MX boot targets (`DpsWorkspace`): a record of block
// numbers and counts that the target's boot ROM reads from the NAND to find its
// boot images. The image carries it written for a device without bad blocks;
// the i.MX skip schemes rewrite its block numbers per socket so that they name
// the blocks where that socket's copy of the image really lies, enter the
// socket's bad block count, and recompute the spare-area codes of the units
// they touched (each scheme with the code its target's controller checks).
//
// On the device the workspace lies in pages made of units: 512 data bytes
// followed by the unit's own spare bytes. Its fields are counted over the data
// bytes only (a "workspace offset"), so a field past the first 512 bytes sits
// behind the first unit's spare bytes. All values are 32-bit, least
// significant byte first.
//
// Fields the system uses (workspace offsets):
//   0-3    signature B1 B1 0D 40
//   52-55  a block number
//   68-71  the number of bad blocks
//   96 + 48 j, j = 0..15: entry j; its kind word at + 4 (0xFF = empty entry),
//          its block number at + 8 (104 + 48 j)
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

namespace dps {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

inline constexpr u8 kSignature[4] = {0xB1, 0xB1, 0x0D, 0x40};
inline constexpr u32 kSignatureAt = 0;
inline constexpr u32 kBlockAt = 52;
inline constexpr u32 kBadCountAt = 68;
inline constexpr u32 kEntries = 16;
inline constexpr u32 kEmptyKind = 0xFF;
/// Data bytes of one unit.
inline constexpr u32 kUnitDataBytes = 512;

/// Workspace offset of entry j's kind word and of its block number.
constexpr u32 EntryKindAt(u32 j) { return 96 + 48 * j + 4; }
constexpr u32 EntryBlockAt(u32 j) { return 96 + 48 * j + 8; }

/// A workspace in a buffer of page data, laid out in units of `unitBytes`
/// (512 data bytes, then the unit's spare bytes). Fields that would lie past
/// the buffer read as 0 and are not written.
class DpsWorkspace {
public:
    /// `unitBytes` is at least 512.
    DpsWorkspace(u8* data, u32 bytes, u32 unitBytes)
        : m_data(data), m_bytes(data == nullptr ? 0 : bytes), m_unitBytes(unitBytes < kUnitDataBytes ? kUnitDataBytes : unitBytes) {}

    /// Buffer offset of workspace offset w.
    std::uint64_t PageOffset(u32 w) const {
        return w + static_cast<std::uint64_t>(w / kUnitDataBytes) * (m_unitBytes - kUnitDataBytes);
    }
    u32 Get(u32 w) const;
    void Set(u32 w, u32 value);
    /// Signature bytes that differ from B1 B1 0D 40 (0 to 4).
    u32 SignatureDiffs() const;

    /// Whole units in the buffer, and the start of unit u.
    u32 Units() const { return m_unitBytes == 0 ? 0 : m_bytes / m_unitBytes; }
    u8* Unit(u32 u) const { return m_data + static_cast<std::uint64_t>(u) * m_unitBytes; }

private:
    bool Fits(u32 w) const { return PageOffset(w) + 4 <= m_bytes; }

    u8* m_data;
    u32 m_bytes;
    u32 m_unitBytes;
};

/// A block number translated bottom-up through a socket's ascending bad block
/// list: each listed block at or below the running value moves it up by one.
/// For an ascending list this is the skip translation from block 0.
u32 SkipUp(const BadBlockMgr::BadBlkTable* list, u32 count, u32 value);

}  // namespace dps
