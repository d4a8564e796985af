#include "PartitionTable.h"

#include <cstdarg>
#include <cstdio>
#include <functional>

namespace mpf {

std::string PartitionForm::name(const char* pattern, u32 j) const {
    char buf[96];
    std::snprintf(buf, sizeof buf, pattern, static_cast<unsigned>(j + firstNumber));
    return buf;
}

PartitionForm QmpForm(u32 capacity) {
    PartitionForm f{"QMP Partition %u Start", "QMP Partition %u End", "QMP Partition %u Length"};
    f.capacity = capacity;
    return f;
}

PartitionForm QmpAttributeForm(u32 capacity) {
    PartitionForm f = QmpForm(capacity);
    f.attributeName = "QMP Partition %u Attribute";
    return f;
}

PartitionForm SmpForm(u32 capacity) {
    PartitionForm f{"SMP Partition %u Start", "SMP Partition %u End", "SMP Partition %u Length"};
    f.capacity = capacity;
    f.countName = "SMP Partition Number";
    f.inPages = true;
    return f;
}

void PartitionTable::refuse() {
    for (auto& p : m_parts) p = Partition{};
    m_count = 0;
    m_refused = true;
}

void PartitionTable::reset(u32 capacity) {
    m_parts.assign(capacity, Partition{});
    m_count = 0;
    m_refused = false;
}

void Raise(BadBlockMgr& mgr, u32 code, u16 line, const char* file, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mgr.m_prog_api_p->ErrorThrow(code, line, file, text);
}

namespace {

/// Empties the table and runs the caller's refusal step, once, before the error
/// is raised: a host that ends the operation in ErrorThrow leaves the same state
/// as one that returns.
struct Refusal {
    PartitionTable& table;
    const std::function<void()>& onRefuse;
    bool done = false;
    void operator()() {
        if (done) return;
        done = true;
        table.refuse();
        if (onRefuse) onRefuse();
    }
};

/// Reads one setting; false when it is missing (refused and raised for a mandatory one).
bool ReadValue(BadBlockMgr& mgr, const PartitionForm& form, const std::string& name, u32* value, const char* file,
               Refusal& refuse) {
    if (mgr.m_prog_api_p->SFValueGet(name.c_str(), value)) return true;
    if (form.mandatory) {
        refuse();
        mgr.SFValueGetPrivate(name.c_str(), value, __LINE__, file);  // raises "Missing parameter: %s"
    }
    return false;
}

}  // namespace

bool LoadPartitions(BadBlockMgr& mgr, const PartitionForm& form, PartitionTable& table, const char* file,
                    const std::function<void()>& onRefuse) {
    table.reset(form.capacity);
    Refusal refuse{table, onRefuse};
    u32 count = form.capacity;
    if (form.countName != nullptr) {
        u32 n = 0;
        if (!ReadValue(mgr, form, form.countName, &n, file, refuse)) {
            refuse();
            return false;
        }
        if (n > form.capacity) {
            refuse();
            Raise(mgr, 553, __LINE__, file, "%s = %u is above the %u partitions the scheme holds", form.countName,
                  static_cast<unsigned>(n), static_cast<unsigned>(form.capacity));
            return false;
        }
        count = n;
    }
    table.setCount(count);

    const u32 ppb = mgr.m_pages_per_blk != 0 ? mgr.m_pages_per_blk : 1;
    for (u32 j = 0; j < count; ++j) {
        u32 start = kUnused, end = kUnused, length = 0, attribute = 0;
        // All of them are asked (and each missing one raised) before the entry is judged.
        const bool haveStart = ReadValue(mgr, form, form.name(form.startName, j), &start, file, refuse);
        const bool haveEnd = ReadValue(mgr, form, form.name(form.endName, j), &end, file, refuse);
        const bool haveLength = ReadValue(mgr, form, form.name(form.lengthName, j), &length, file, refuse);
        const bool haveAttribute = form.attributeName == nullptr ||
                                   ReadValue(mgr, form, form.name(form.attributeName, j), &attribute, file, refuse);
        // An optional entry without all of them stays unused.
        if (refuse.done || !(haveStart && haveEnd && haveLength && haveAttribute)) continue;
        Partition& p = table[j];
        p.attribute = attribute;
        if (form.inPages) {
            p.start = start / ppb;
            p.end = end / ppb;
            p.length = length / ppb + (length % ppb != 0 ? 1u : 0u);
        } else {
            p.start = start;
            p.end = end;
            p.length = length;
        }
        p.size = p.end - p.start + 1;
    }
    if (refuse.done) {
        table.refuse();  // entries read after the first missing setting are dropped too
        return false;
    }
    return CheckPartitions(mgr, form, table, file, onRefuse);
}

bool CheckPartitions(BadBlockMgr& mgr, const PartitionForm& form, PartitionTable& table, const char* file,
                     const std::function<void()>& onRefuse) {
    Refusal refuse{table, onRefuse};
    const u32 blocks = mgr.m_dev_blocks;
    // Counted forms have no marker for an unused entry (every counted one is
    // used) unless the form says they keep it.
    const bool counted = form.countName != nullptr && !form.unusedMarked;
    u32 unusedSeen = kUnused;  // index of the first unused entry
    u32 previousUsed = kUnused;
    u32 previousEnd = 0;
    for (u32 j = 0; j < table.count(); ++j) {
        const Partition p = table[j];  // a copy: the texts are made after the table is emptied
        const unsigned number = static_cast<unsigned>(j + form.firstNumber);
        const bool used = counted || p.used();
        // An unused entry's end is tested too, against the device's block count.
        const bool endPast = used ? p.end >= blocks : (p.end != kUnused && p.end > blocks);
        if (endPast) {
            refuse();
            Raise(mgr, 553, __LINE__, file,
                  "Partition End Address exceeds device size. Partition %u (%s) ends at block %u, the device "
                  "has %u blocks",
                  number, form.name(form.endName, j).c_str(), static_cast<unsigned>(p.end),
                  static_cast<unsigned>(blocks));
            return false;
        }
        if (!used) {
            if (unusedSeen == kUnused) unusedSeen = j;
            continue;
        }
        if (unusedSeen != kUnused) {
            refuse();
            Raise(mgr, 553, __LINE__, file, "Partition %u is used after the unused partition %u", number,
                  static_cast<unsigned>(unusedSeen + form.firstNumber));
            return false;
        }
        if (p.start > p.end) {
            refuse();
            Raise(mgr, 553, __LINE__, file,
                  "Partition Start Address is invalid value. Partition %u starts at block %u, after its end %u",
                  number, static_cast<unsigned>(p.start), static_cast<unsigned>(p.end));
            return false;
        }
        if (p.length > p.size) {
            refuse();
            Raise(mgr, 553, __LINE__, file,
                  "Partition Length is invalid value. Partition %u holds %u blocks of data in %u blocks", number,
                  static_cast<unsigned>(p.length), static_cast<unsigned>(p.size));
            return false;
        }
        if (previousUsed != kUnused && p.start <= previousEnd) {
            refuse();
            Raise(mgr, 553, __LINE__, file,
                  "Partitions out of order or overlapping: partition %u starts at block %u, not after the end %u "
                  "of partition %u",
                  number, static_cast<unsigned>(p.start), static_cast<unsigned>(previousEnd),
                  static_cast<unsigned>(previousUsed + form.firstNumber));
            return false;
        }
        previousUsed = j;
        previousEnd = p.end;
    }
    return true;
}

}  // namespace mpf
