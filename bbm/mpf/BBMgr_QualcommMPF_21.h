// "Qualcomm Multiple Partition v2.1": the partition skip of "Qualcomm Multiple
// Partition style" with a counted table ("QMP Max Partitions" partitions, the
// settings "QMP Partition N Start/End/Length" numbered from 0, unused ones
// marked by a start of 0xFFFFFFFF) and a data offset of whole blocks ("QMP Data
// Offset") at the head of the image that is not programmed: partition j's data
// stand at image blocks start + d .. start + length - 1 + d and land on the
// partition's good blocks from its start. Only those blocks stay in the program
// selection. The mark table has 64 codes with one operator position ("BB Mark
// position", a byte position).
#pragma once

#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_QualcommMPF_21 : public mpf::PartitionScheme<BBMgr_Qualcomm> {
public:
    using PartitionScheme::PartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Partition count, data offset, table, program selection, maps, mark table.
    void Initialize() override;
    ~BBMgr_QualcommMPF_21() override;

    bool IsPartitionUsed(u32 j) const { return j < m_table.count() && m_table[j].used(); }
    /// The data offset in blocks.
    u32 DataOffsetBlocks() const { return m_offset_blocks; }

    /// The most partitions "QMP Max Partitions" may name.
    static constexpr u32 kMaxPartitions = 256;

protected:
    /// What a scheme built on this one changes: its file name, its destructor's
    /// class name, and how the "BB Mark position" counts on 16-bit devices.
    struct Flavour {
        const char* file;
        const char* className;
        bool markPositionInWords;  ///< false: a byte position (halved on 16-bit devices)
    };
    template <class... Args>
    explicit BBMgr_QualcommMPF_21(const Flavour& flavour, Args... args)
        : PartitionScheme(args...), m_flavour(flavour) {}

    u32 m_data_offset = 0;    ///< "QMP Data Offset", in bytes of full pages (words on 16-bit devices)
    u32 m_offset_blocks = 0;  ///< the data offset in blocks

private:
    /// Refuses the whole table: every block out of the program selection, then the error.
    void Refuse(u16 line, const char* text);
    /// Checks the shifted data against their partitions, then the selection.
    void Select(const char* file);
    void BuildMarkTable();

    static const Flavour kOwn;
    const Flavour& m_flavour = kOwn;
};
