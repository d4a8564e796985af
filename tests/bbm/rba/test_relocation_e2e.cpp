// The relocation-table schemes end to end: nandprog programs four sockets whose
// devices have different factory bad blocks, and each socket's dump is checked
// against the model: the table page decoded from block 0 and compared with the
// model's, every listed bad block of the image area found on its replacement
// with the image block's data, every other image block in place, the unused
// pool erased. A second job verifies the dumps as the devices come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "E2eJob.h"
#include "relocation_model.h"

namespace {

namespace fs = std::filesystem;
using namespace reloctest;

constexpr u32 kPage = nandprog::kDevicePageBytes;
constexpr u32 kPages = nandprog::kDevicePages;
constexpr u32 kBlockBytes = kPages * kPage;
constexpr u32 kImageBlocks = 160;

enum class Code { SixByte, Erased, Atmel, BootRom, BootRomDeviceOrder };

struct Member {
    u32 id;
    const char* count;   ///< the reserved-count setting
    Code code;
    u32 onChipFrom;      ///< first block programmed with the device's on-chip ECC (its spare is the device's)
};

void PrintTo(const Member& m, std::ostream* os) { *os << m.id; }

const Member kMembers[] = {
    {108, "MON: Number of Reserved blocks", Code::SixByte, kNone},
    {201, "MON: Number of Reserved blocks", Code::Atmel, kNone},
    {225, "RBA area: Number of blocks", Code::BootRom, kNone},
    {230, "MON: Number of Reserved blocks", Code::Erased, 0},
    {233, "MON: Number of Reserved blocks", Code::SixByte, 1},
    {248, "MON: Number of Reserved blocks", Code::BootRomDeviceOrder, kNone},
};

const std::vector<std::vector<u32>> kBad = {{}, {5, 1010}, {3, 17, 1023}, {40, 41, 150, 1015}};

/// Compares one page of the dump, its spare area only where the block is
/// programmed without the device's own on-chip ECC.
::testing::AssertionResult SamePage(const u8* got, const u8* want, bool spare, u32 blk, u32 page) {
    const u32 n = spare ? kPage : 2048;
    if (std::equal(got, got + n, want)) return ::testing::AssertionSuccess();
    const u32 at = static_cast<u32>(std::mismatch(got, got + n, want).first - got);
    return ::testing::AssertionFailure() << "block " << blk << " page " << page << " differs at byte " << at;
}

void ExpectDump(const Member& m, const std::vector<u8>& dump, const std::vector<u8>& image, const std::set<u32>& bad) {
    ASSERT_EQ(dump.size(), std::size_t{nandprog::kDeviceBlocks} * kBlockBytes);
    auto pageAt = [&](u32 blk, u32 page) { return dump.data() + std::size_t{blk} * kBlockBytes + page * kPage; };
    auto spareKept = [&](u32 blk) { return blk < m.onChipFrom; };
    // The table page, decoded.
    const u8* t = pageAt(0, 63);
    ASSERT_EQ(t[0], 0x4E);
    ASSERT_EQ(t[1], 0x52);
    const u32 count = t[2] | (t[3] << 8);
    ASSERT_EQ(count, bad.size());
    const Table model = ModelTable(bad, Pool{});
    std::map<u32, u32> decoded;
    for (u32 j = 0; j < count; ++j) {
        const u32 b = t[4 + 4 * j] | (t[5 + 4 * j] << 8), r = t[6 + 4 * j] | (t[7 + 4 * j] << 8);
        EXPECT_EQ(b, model.entries[j].first);
        EXPECT_EQ(r, model.entries[j].second) << "bad block " << b;
        if (r != 0xFFFF) decoded[b] = r;
    }
    std::vector<u8> want = ModelPage(model, 16, 1, std::vector<u8>(image.begin() + 63 * kPage, image.begin() + 64 * kPage));
    switch (m.code) {
        case Code::SixByte: PlaceSixByte(want, 1); break;
        case Code::Erased: PlaceErased(want); break;
        case Code::Atmel: PlaceAtmel(want, 1, false); break;
        case Code::BootRom: PlaceBootRom(want, 1, false); break;
        case Code::BootRomDeviceOrder: PlaceBootRom(want, 1, true); break;
    }
    EXPECT_TRUE(SamePage(t, want.data(), spareKept(0), 0, 63));
    // Where each image block lies.
    std::map<u32, u32> holder;  // physical -> logical
    for (u32 log = 0; log < kImageBlocks; ++log) {
        if (bad.count(log)) {
            ASSERT_TRUE(decoded.count(log)) << "bad block " << log << " has no replacement in the table";
            holder[decoded.at(log)] = log;
        } else {
            holder[log] = log;
        }
    }
    for (u32 phys = 0; phys < nandprog::kDeviceBlocks; ++phys) {
        if (bad.count(phys)) continue;
        const auto it = holder.find(phys);
        for (u32 p = 0; p < kPages; ++p) {
            if (phys == 0 && p == 63) continue;
            const u8* got = pageAt(phys, p);
            if (it == holder.end()) {
                ASSERT_TRUE(std::all_of(got, got + kPage, [](u8 v) { return v == 0xFF; })) << "block " << phys;
                continue;
            }
            const u8* src = image.data() + std::size_t{it->second} * kBlockBytes + p * kPage;
            ASSERT_TRUE(SamePage(got, src, spareKept(phys), phys, p)) << "image block " << it->second;
        }
    }
}

class RelocationEndToEnd : public ::testing::TestWithParam<Member> {};

TEST_P(RelocationEndToEnd, FourSocketsTheirTablesAndReplacementsThenAVerifyOfTheDumps) {
    const Member& m = GetParam();
    std::vector<std::pair<std::string, u32>> settings = {{m.count, 16}};
    if (m.id != 225) settings.push_back({"Spare area", 1});
    nandprog::Job job = e2e::SchemeJob(m.id, kImageBlocks, settings, kBad, 7);
    const std::vector<u8> image = nandprog::generateImage(kImageBlocks, job.seed);
    const std::string tag = std::to_string(m.id) + "_" + std::to_string(::getpid());
    const fs::path first = fs::temp_directory_path() / ("reloc_e2e_1_" + tag);
    const fs::path second = fs::temp_directory_path() / ("reloc_e2e_2_" + tag);
    std::string log;
    const nandprog::JobOutcome a = e2e::RunTo(job, first, &log);
    ASSERT_EQ(nandprog::exitCode(a), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(a.sockets[s].pass) << log;
        ExpectDump(m, e2e::ReadFile(first / ("socket" + std::to_string(s) + ".bin")), image,
                   {kBad[s].begin(), kBad[s].end()});
    }
    // The devices as the job left them, their factory bad blocks with them:
    // the table is built again at power-up and every page compares.
    nandprog::Job again = job;
    again.bad.clear();
    again.loadDir = first.string();
    again.ops = {nandprog::Op::PowerUp, nandprog::Op::IdCheck, nandprog::Op::Verify, nandprog::Op::PowerDown};
    const nandprog::JobOutcome b = e2e::RunTo(again, second, &log);
    ASSERT_EQ(nandprog::exitCode(b), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(b.sockets[s].pass) << "socket " << s << "\n" << log;
        EXPECT_EQ(b.sockets[s].badFound, kBad[s]) << "socket " << s;
    }
    fs::remove_all(first);
    fs::remove_all(second);
}

INSTANTIATE_TEST_SUITE_P(Members, RelocationEndToEnd, ::testing::ValuesIn(kMembers),
                         [](const auto& p) { return std::to_string(p.param.id); });

}  // namespace
