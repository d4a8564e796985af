#include "UbiHeader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"

namespace mpf {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

std::string Check(const UbiHeaderBytes& raw, bool wide, u32 devBlocks, u32 imgBlocks, UbiLayout& out) {
    const u32 count = LoadLE32(raw.count);
    if (count == 0) return "Image Error: Number of Partitions set to 0.";
    if (count > kUbiRecords)
        return Text("UBIFS header: partition count %u is above the %u records of the header",
                    static_cast<unsigned>(count), static_cast<unsigned>(kUbiRecords));

    std::uint8_t records[kUbiRecordBytes];
    std::memcpy(records, raw.records, sizeof records);
    if (wide) SwapBuff(records, sizeof records);

    u64 nextData = 0;  // LStart the next record must have
    for (u32 k = 0; k < count; ++k) {
        const std::uint8_t* r = records + 16 * k;
        UbiRecord rec{LoadLE32(r), LoadLE32(r + 4), LoadLE32(r + 8), LoadLE32(r + 12), raw.flags[k] == 1};
        const unsigned n = static_cast<unsigned>(k);
        if (rec.lsize == 0) {
            if (k == 0) return "UBIFS header: record 0 has LSize 0: no partition holds data";
            break;  // the table ends here
        }
        if (rec.psize < rec.lsize)
            return Text("UBIFS header: record %u: PSize %u is below LSize %u", n, static_cast<unsigned>(rec.psize),
                        static_cast<unsigned>(rec.lsize));
        if (u64{rec.pstart} + rec.psize > devBlocks)
            return Text("UBIFS header: record %u: PStart %u + PSize %u reaches past the device's %u blocks", n,
                        static_cast<unsigned>(rec.pstart), static_cast<unsigned>(rec.psize),
                        static_cast<unsigned>(devBlocks));
        if (rec.lstart != nextData)
            return Text("UBIFS header: record %u: LStart %u is not %u (records in order and contiguous)", n,
                        static_cast<unsigned>(rec.lstart), static_cast<unsigned>(nextData));
        if (1 + u64{rec.lstart} + rec.lsize > imgBlocks)
            return Text("UBIFS header: record %u: LStart %u + LSize %u reaches past the image's %u blocks", n,
                        static_cast<unsigned>(rec.lstart), static_cast<unsigned>(rec.lsize),
                        static_cast<unsigned>(imgBlocks));
        for (u32 i = 0; i < k; ++i) {
            const UbiRecord& o = out.rec[i];
            if (u64{rec.pstart} < u64{o.pstart} + o.psize && u64{o.pstart} < u64{rec.pstart} + rec.psize)
                return Text("UBIFS header: record %u: PStart %u + PSize %u overlaps record %u (blocks %u-%u)", n,
                            static_cast<unsigned>(rec.pstart), static_cast<unsigned>(rec.psize),
                            static_cast<unsigned>(i), static_cast<unsigned>(o.pstart),
                            static_cast<unsigned>(o.pstart + o.psize - 1));
        }
        out.rec[k] = rec;
        out.count = k + 1;
        nextData += rec.lsize;
    }
    out.dataEnd = static_cast<u32>(1 + nextData);
    u64 next = out.dataEnd;
    for (u32 k = 0; k < out.count; ++k) {
        const UbiRecord& rec = out.rec[k];
        if (!rec.ubi) continue;
        if (next + rec.reserve() > imgBlocks)
            return Text(
                "UBIFS header: record %u: PSize %u leaves a reserve (logical blocks %u-%u) past the image's "
                "%u blocks",
                static_cast<unsigned>(k), static_cast<unsigned>(rec.psize), static_cast<unsigned>(next),
                static_cast<unsigned>(next + rec.reserve() - 1), static_cast<unsigned>(imgBlocks));
        out.reserveFirst[k] = static_cast<u32>(next);
        next += rec.reserve();
        out.reserveEnd[k] = static_cast<u32>(next);
    }
    out.totalEnd = static_cast<u32>(next);
    return {};
}

}  // namespace

std::string DecodeUbiHeader(const UbiHeaderBytes& raw, bool wide, u32 devBlocks, u32 imgBlocks, UbiLayout& out) {
    out = UbiLayout{};
    std::string fault = Check(raw, wide, devBlocks, imgBlocks, out);
    if (!fault.empty()) out = UbiLayout{};
    return fault;
}

}  // namespace mpf

namespace mpf {

void BuildUbiEcHeader(const std::uint8_t imageSeq[4], std::uint8_t out[kUbiEcHeaderBytes]) {
    // The header in its natural (big-endian) order first; the CRC covers that form.
    std::uint8_t hdr[kUbiEcHeaderBytes] = {};
    StoreBE32(hdr, kUbiEcMagic);
    hdr[4] = 1;  // version; padding and the 64-bit erase counter stay 0
    StoreBE32(hdr + 16, kUbiVidHeaderOffset);
    StoreBE32(hdr + 20, kUbiDataOffset);
    // The image's bytes are in the target's order: reversed they are the natural field.
    for (int i = 0; i < 4; ++i) hdr[kUbiImageSeqOffset + i] = imageSeq[3 - i];
    StoreBE32(hdr + 60, Crc32(hdr, 60, false));
    SwapEndianBuff_4BYTE(hdr, kUbiEcHeaderBytes);
    std::memcpy(out, hdr, kUbiEcHeaderBytes);
}

}  // namespace mpf
