// The partition table that a UBIFS image carries in its first block, and its
// decoder. The header is outside input: it is decoded and checked whole before
// anything is mapped, selected or written from it.
//
// Layout (image offsets; multi-byte values least significant byte first):
//   4    4 bytes    partition count (1 to 15)
//   512  240 bytes  15 records of four u32: LStart (first data block, counted
//                   from the image block after the header), LSize (data blocks),
//                   PStart (first physical block), PSize (physical blocks)
//   752  15 bytes   per record 1 = a UBI partition
//   (k + 1) x page bytes: the template page of record k, page 0 of every reserve
//                   block of UBI partition k
// On 16-bit devices the record bytes stand in swapped pairs (the count does not).
//
// Logical block space: block 0 is the header (not programmed); blocks 1 .. D are
// the records' data in record order; then one run of reserve blocks per UBI
// record (PSize - LSize blocks each), in record order.
//
// Checks, the first fault found raised with a text naming the record and field:
// count 1 to 15; a record of LSize 0 ends the table (the records after it are
// not used; a table without data is refused); PSize at least LSize; the
// physical range inside the device; LStart the sum of the LSizes before it (in
// order, contiguous); data and reserves inside the image's logical blocks; no
// two physical ranges overlapping.
#pragma once

#include <cstdint>
#include <string>

namespace mpf {

constexpr std::uint32_t kUbiRecords = 15;
constexpr std::uint32_t kUbiCountOffset = 4;
constexpr std::uint32_t kUbiRecordOffset = 512;
constexpr std::uint32_t kUbiRecordBytes = kUbiRecords * 16;
constexpr std::uint32_t kUbiFlagOffset = 752;

/// The header bytes as the image holds them.
struct UbiHeaderBytes {
    std::uint8_t count[4];
    std::uint8_t records[kUbiRecordBytes];
    std::uint8_t flags[kUbiRecords];
};

struct UbiRecord {
    std::uint32_t lstart, lsize, pstart, psize;
    bool ubi;
    /// Logical blocks of the data: 1 + lstart .. lstart + lsize.
    std::uint32_t firstData() const { return lstart + 1; }
    std::uint32_t reserve() const { return psize - lsize; }
};

/// A decoded, checked header.
struct UbiLayout {
    std::uint32_t count = 0;  ///< records in use
    UbiRecord rec[kUbiRecords]{};
    /// Logical reserve blocks of record k: reserveFirst[k] .. reserveEnd[k] - 1 (empty unless UBI).
    std::uint32_t reserveFirst[kUbiRecords]{};
    std::uint32_t reserveEnd[kUbiRecords]{};
    std::uint32_t dataEnd = 1;   ///< first logical block after the data (1 + the data blocks)
    std::uint32_t totalEnd = 1;  ///< first logical block after the reserves
};

/// Decodes and checks `raw` for a device of `devBlocks` blocks and an image area
/// of `imgBlocks` logical blocks. Empty when sound (with `out` filled); else the
/// text of the first fault (and `out` holds no record).
std::string DecodeUbiHeader(const UbiHeaderBytes& raw, bool wide, std::uint32_t devBlocks, std::uint32_t imgBlocks,
                            UbiLayout& out);

// The UBI erase-counter header that page 0 of an empty UBI block carries, for
// targets that read every 32-bit word of it with its four bytes reversed: the
// header of the UBI format (big-endian: magic "UBI#", version 1, erase counter
// 0, VID header offset, data offset, image sequence number, CRC-32 of bytes
// 0..59 from 0xFFFFFFFF without the final complement) with each 4-byte group
// reversed.
constexpr std::uint32_t kUbiEcHeaderBytes = 64;
constexpr std::uint32_t kUbiEcMagic = 0x55424923;  // "UBI#"
constexpr std::uint32_t kUbiVidHeaderOffset = 2048;
constexpr std::uint32_t kUbiDataOffset = 4096;
/// Where a UBI image holds its sequence number in the erase-counter header of
/// its first block.
constexpr std::uint32_t kUbiImageSeqOffset = 24;

/// Writes the 64 header bytes in the target's order to `out`. `imageSeq` are
/// the four bytes the image holds at kUbiImageSeqOffset of its first block (the
/// image is in the target's order, so they are copied as they stand).
void BuildUbiEcHeader(const std::uint8_t imageSeq[4], std::uint8_t out[kUbiEcHeaderBytes]);

}  // namespace mpf
