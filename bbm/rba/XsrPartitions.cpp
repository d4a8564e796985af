#include "rba/XsrPartitions.h"

#include <cstdio>

#include "BBMgrPlatform.h"
#include "HostErrorHandler.h"

namespace xsr {

bool ReadPartition(BadBlockMgr& mgr, std::uint32_t n, PartEntry* out, const char* file) {
    static const char* const kFieldName[4] = {"ID", "Attribute", "Start", "Length"};
    std::uint32_t* value[4] = {&out->id, &out->attribute, &out->start, &out->length};
    for (int f = 0; f < 4; ++f) {
        char name[40];
        std::snprintf(name, sizeof name, "Partition %u %s", static_cast<unsigned>(n), kFieldName[f]);
        if (!mgr.SFValueGetPrivate(name, value[f], __LINE__, file)) return false;
    }
    return true;
}

PartitionsRead ReadPartitionsUntilMissing(BadBlockMgr& mgr, const char* file, bool debugLines) {
    PartitionsRead list;
    for (std::uint32_t n = 1; n <= kMaxPartitions; ++n) {
        PartEntry e;
        if (!RunHandled([&] { return ReadPartition(mgr, n, &e, file); })) break;
        list.entries[n - 1] = e;
        list.count = n;
        if (debugLines)
            bbmgr_platform::DebugText(
                "m_Partition = %d, m_dwDevicePartitionID = %4X, m_dwDevicePartitionAttribute = %4X, "
                "m_dwDevicePartitionStart = %4X, m_dwDevicePartitionLength = %4X, \n",
                static_cast<int>(n - 1), e.id, e.attribute, e.start, e.length);
    }
    if (list.count < kMaxPartitions) {
        char text[200];
        std::snprintf(text, sizeof text, "Partition info number is %d \n", static_cast<int>(list.count));
        mgr.m_prog_api_p->EvtLogPost(text);
        const PartEntry last = list.count > 0 ? list.entries[list.count - 1] : PartEntry{};
        std::snprintf(text, sizeof text,
                      "Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
                      static_cast<int>(list.count), last.id, last.attribute, last.start, last.length);
        mgr.m_prog_api_p->EvtLogPost(text);
    }
    return list;
}

std::uint32_t CountedPartitions(const PartitionsRead& list) {
    std::uint32_t n = 1;
    for (std::uint32_t i = 0; i < list.count; ++i)
        if (list.entries[i].start != 0 && list.entries[i].length != 0) ++n;
    return n;
}

bool ConvertToBlocks(BadBlockMgr& mgr, const PartEntry* in, std::uint32_t n, std::uint32_t blockBytes,
                     PartEntry* out, const char* file) {
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t inBytes = 0;
        if (!mgr.SFValueGetPrivate("Partition Table Format start size", &inBytes, __LINE__, file)) return false;
        out[i] = in[i];
        if (inBytes != 0 && blockBytes != 0) {
            out[i].start = in[i].start / blockBytes;
            out[i].length = in[i].length / blockBytes;
        }
    }
    return true;
}

}  // namespace xsr
