#include "PartitionTable.h"

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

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

void VRaise(BadBlockMgr& mgr, u32 code, u16 line, const char* file, const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    mgr.m_prog_api_p->ErrorThrow(code, line, file, text);
}

void Raise(BadBlockMgr& mgr, u32 code, u16 line, const char* file, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VRaise(mgr, code, line, file, format, args);
    va_end(args);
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
        std::array<u32, Partition::kExtras> extra{kUnused, kUnused, kUnused, kUnused};
        for (u32 k = 0; k < Partition::kExtras; ++k) {
            if (form.extraNames[k] == nullptr) continue;
            u32 v = kUnused;
            if (mgr.m_prog_api_p->SFValueGet(form.name(form.extraNames[k], j).c_str(), &v)) extra[k] = v;
        }
        // An optional entry without all of them stays unused (or keeps the defaults of the absent ones).
        const bool complete = haveStart && haveEnd && haveLength && haveAttribute;
        if (refuse.done || (!complete && !form.absentKeepsDefault)) continue;
        Partition& p = table[j];
        p.attribute = attribute;
        p.extra = extra;
        if (form.lengthMarksUnused && (length == 0 || length == kUnused)) continue;  // unused, whatever its start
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

namespace {

/// Refuses the table and raises 553: the form's words for the fault, then what was found.
void RaiseFault(BadBlockMgr& mgr, Refusal& refuse, u16 line, const char* file, const char* words, const char* format,
                ...) __attribute__((format(printf, 6, 7)));
void RaiseFault(BadBlockMgr& mgr, Refusal& refuse, u16 line, const char* file, const char* words, const char* format,
                ...) {
    char found[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(found, sizeof found, format, args);
    va_end(args);
    refuse();
    const bool lead = words != nullptr && words[0] != '\0';
    Raise(mgr, 553, line, file, "%s%s%s", lead ? words : "", lead ? " " : "", found);
}

}  // namespace

bool CheckPartitions(BadBlockMgr& mgr, const PartitionForm& form, PartitionTable& table, const char* file,
                     const std::function<void()>& onRefuse) {
    Refusal refuse{table, onRefuse};
    const PartitionTexts& say = form.texts;
    const u32 blocks = mgr.m_dev_blocks;
    // Counted forms have no marker for an unused entry (every counted one is
    // used) unless the form says they keep it.
    const bool counted = form.countName != nullptr && !form.unusedMarked;
    const auto entry = [&form](u32 j) {
        return form.name(form.entryName != nullptr ? form.entryName : "Partition %u", j);
    };
    u32 unusedSeen = kUnused;  // index of the first unused entry
    u32 previousUsed = kUnused;
    u32 previousEnd = 0;
    bool anyUsed = false;
    for (u32 j = 0; j < table.count(); ++j) {
        const Partition p = table[j];  // a copy: the texts are made after the table is emptied
        const unsigned number = static_cast<unsigned>(j + form.firstNumber);
        const bool used = counted || p.used();
        if (used && p.end == kUnused && form.absentKeepsDefault) {
            RaiseFault(mgr, refuse, __LINE__, file, say.endMissing, "%s is missing: a used partition needs its last block",
                       form.name(form.endName, j).c_str());
            return false;
        }
        // An unused entry's end is tested too (in an ordered form), against the device's block count.
        const bool endPast = used ? p.end >= blocks : (form.ordered && p.end != kUnused && p.end > blocks);
        if (endPast) {
            if (form.onFault) form.onFault(PartitionFault::EndPast, j, p);
            RaiseFault(mgr, refuse, __LINE__, file, say.endPast, "Partition %u (%s) ends at block %u, the device has %u blocks",
                       number, form.name(form.endName, j).c_str(), static_cast<unsigned>(p.end),
                       static_cast<unsigned>(blocks));
            return false;
        }
        if (!used) {
            if (unusedSeen == kUnused) unusedSeen = j;
            continue;
        }
        anyUsed = true;
        if (form.ordered && unusedSeen != kUnused) {
            RaiseFault(mgr, refuse, __LINE__, file, say.usedAfterUnused, "Partition %u is used after the unused partition %u",
                       number, static_cast<unsigned>(unusedSeen + form.firstNumber));
            return false;
        }
        if (p.start > p.end) {
            if (form.onFault) form.onFault(PartitionFault::StartAfterEnd, j, p);
            RaiseFault(mgr, refuse, __LINE__, file, say.startAfterEnd, "Partition %u starts at block %u, after its end %u",
                       number, static_cast<unsigned>(p.start), static_cast<unsigned>(p.end));
            return false;
        }
        if (p.length > p.size) {
            if (form.onFault) form.onFault(PartitionFault::LengthAboveSize, j, p);
            RaiseFault(mgr, refuse, __LINE__, file, say.lengthAboveSize, "Partition %u holds %u blocks of data in %u blocks",
                       number, static_cast<unsigned>(p.length), static_cast<unsigned>(p.size));
            return false;
        }
        if (form.ordered) {
            if (previousUsed != kUnused && p.start <= previousEnd) {
                RaiseFault(mgr, refuse, __LINE__, file, say.overlap,
                           "Partition %u starts at block %u, not after the end %u of partition %u", number,
                           static_cast<unsigned>(p.start), static_cast<unsigned>(previousEnd),
                           static_cast<unsigned>(previousUsed + form.firstNumber));
                return false;
            }
        } else {
            for (u32 k = 0; k < j; ++k) {
                const Partition q = table[k];
                if (!q.used() || p.start > q.end || q.start > p.end) continue;
                RaiseFault(mgr, refuse, __LINE__, file, say.overlap, "%s (blocks %u to %u) overlaps %s (blocks %u to %u)",
                           entry(j).c_str(), static_cast<unsigned>(p.start), static_cast<unsigned>(p.end),
                           entry(k).c_str(), static_cast<unsigned>(q.start), static_cast<unsigned>(q.end));
                return false;
            }
        }
        previousUsed = j;
        previousEnd = p.end;
    }
    if (form.refuseEmpty && !anyUsed) {
        if (form.countName != nullptr && table.count() == 0)
            RaiseFault(mgr, refuse, __LINE__, file, say.noneUsed, "%s = 0: nothing would be programmed", form.countName);
        else
            RaiseFault(mgr, refuse, __LINE__, file, say.noneUsed,
                       "every %s is 0xFFFFFFFF (unused): nothing would be programmed",
                       form.name(form.startName, 0).c_str());
        return false;
    }
    return true;
}

}  // namespace mpf
