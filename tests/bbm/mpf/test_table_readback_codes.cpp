// Tables read back at power-up are taken only as their codes vouch for them:
// every table scheme that reads its tables back, with one and two flipped bits
// in a map entry, in the signature and in the code bytes, on the main copy, on
// the mirror and on both. What the code corrects is corrected (the device keeps
// exactly the bad blocks its table listed); a copy whose code fails, or whose
// signature is broken where no code covers it, is refused and the other copy
// serves; with no good copy the socket has no table and the factory marks are
// read instead. The blocks retired or kept, and the table written back, are
// checked against a model of the codes' reach. On 16-bit devices a table comes
// back in the device's word order, and not with the bytes of its words exchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using u64 = std::uint64_t;

/// What the model needs of a scheme's table pages (byte offsets in the page as
/// the device holds it).
struct SchemeForm {
    const char* name;
    u32 id;
    std::function<void(bench::SchemeBench&)> setup;
    u32 sigAt;        ///< first signature character
    u32 codeAt;       ///< a check byte of the first unit
    int codeBits;     ///< flipped bits the read-back corrects
    bool sigCovered;  ///< the code covers the signature
};

/// An image whose last block's page 0 begins with the table template (173 takes its page from the image).
u8 ImxImage(u64 offset) {
    const u64 tablePage = u64(1023) * 64 * 2112;
    static constexpr u8 kTemplate[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
    if (offset >= tablePage && offset < tablePage + 6) return kTemplate[offset - tablePage];
    return static_cast<u8>(offset * 7 + 3);
}

void QmpTwo(bench::SchemeBench& b) { SetQmp(b, {{0, 1015, 1000}, {1016, 1023, 8}}); }

std::vector<SchemeForm> Forms() {
    return {
        {"Imx173", 173,
         [](bench::SchemeBench& b) {
             SetQmp(b, {{0, 19, 10}, {20, 1023, 900}});
             b.imageGenerator(ImxImage);
         },
         512, 518, 1, true},
        {"Imx25_252", 252, QmpTwo, 512, 519, 2, true},
        {"Mecc234", 234,
         [](bench::SchemeBench& b) {
             SetQmp(b, {{0, 99, 90}, {100, 1019, 900}, {1020, 1023, 4}});
             b.setting("BBT Enabled", 0);
         },
         512, 519, 1, false},
        {"MbbsBch4_249", 249,
         [](bench::SchemeBench& b) {
             const u32 parts[2][3] = {{0, 6, 6}, {20, 60, 80}};
             for (u32 i = 0; i < 2; ++i) {
                 const std::string n = "ALG_MBBS: Partition " + std::to_string(i) + " ";
                 b.setting(n + "Start", parts[i][0]).setting(n + "Length", parts[i][1]).setting(n + "Size", parts[i][2]);
             }
         },
         2104, 512, 2, false},
        {"Mixed156", 156,
         [](bench::SchemeBench& b) {
             const u32 parts[3][3] = {{0, 99, 90}, {100, 199, 50}, {1016, 1023, 4}};
             for (u32 j = 0; j < 3; ++j) {
                 const std::string n = "QMP Partition " + std::to_string(j + 1) + " ";
                 b.setting(n + "Start", parts[j][0]).setting(n + "End", parts[j][1]).setting(n + "Length", parts[j][2]);
             }
             b.setting("QMP Partition 2 Style", 0);
             b.setting("QMP Partition 3 Attribute", 0x00140082);
         },
         514, 518, 2, false},
    };
}

enum class Where { Map, Signature, Code };
enum class Copy { Main, Mirror, Both };

struct FlipCase {
    Where where;
    int bits;
    Copy copy;
};

std::string Name(const SchemeForm& f, const FlipCase& c) {
    static const char* w[] = {"Map", "Signature", "Code"};
    static const char* k[] = {"Main", "Mirror", "Both"};
    return std::string(f.name) + "_" + w[int(c.where)] + std::to_string(c.bits) + "_" + k[int(c.copy)];
}

constexpr u32 kGood = 40;  ///< a good block whose map entry is flipped
const std::set<u32> kListed = {5, 6};
const std::set<u32> kFactory = {777};  ///< what the marks say when no table is taken

using Pages = std::map<u32, std::vector<u8>>;  // physical block -> page 0

/// Whether a copy survives its flips, as the code's reach says.
bool Survives(const SchemeForm& f, const FlipCase& c) {
    if (c.where == Where::Signature && !f.sigCovered) return false;
    return c.bits <= f.codeBits;
}

void PrintTo(const SchemeForm& f, std::ostream* os) { *os << f.name; }
void PrintTo(const FlipCase& c, std::ostream* os) { *os << int(c.where) << "/" << c.bits << "/" << int(c.copy); }

/// Page 0 of the last blocks of socket 0 after a first job of the scheme on a
/// device with bad blocks 5 and 6 (one job per scheme, kept for all cases).
const std::map<u32, std::vector<u8>>& FirstJobTables(const SchemeForm& f) {
    static std::map<u32, std::map<u32, std::vector<u8>>> done;
    auto it = done.find(f.id);
    if (it != done.end()) return it->second;
    bench::SchemeBench first(f.id);
    f.setup(first);
    first.activeMask(0x1).badBlocks(0, {5, 6});
    std::map<u32, std::vector<u8>>& out = done[f.id];
    if (!first.build() || first.powerUp() != 0 || !first.program()) return out;
    for (u32 blk = 1016; blk < 1024; ++blk) out[blk] = first.pageBytes(0, blk, 0);
    return out;
}

/// Socket 0 of a bench of form `f` on geometry `g` holding `device` (page 0 of
/// the blocks given) and the factory marks of kFactory, built and powered up.
void PowerUpOn(bench::SchemeBench& b, const SchemeForm& f, const Pages& device) {
    f.setup(b);
    b.activeMask(0x1).badBlocks(0, {kFactory.begin(), kFactory.end()});
    b.devices([device](unsigned s, u32 blk, u32 page) {
        auto it = device.find(blk);
        return s == 0 && page == 0 && it != device.end() ? it->second : std::vector<u8>{};
    });
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
}

class TableReadBackCodes : public ::testing::TestWithParam<std::tuple<SchemeForm, FlipCase>> {};

TEST_P(TableReadBackCodes, CorrectsWhatTheCodeCorrectsAndRefusesTheRest) {
    const auto& [f, c] = GetParam();
    // The first job wrote the tables of a socket with bad blocks 5 and 6.
    Pages mains, mirrors;
    for (const auto& [blk, p] : FirstJobTables(f)) {
        if (p.size() < f.sigAt + 4) continue;
        if (std::memcmp(&p[f.sigAt], "Bbt0", 4) == 0) mains[blk] = p;
        if (std::memcmp(&p[f.sigAt], "1tbB", 4) == 0) mirrors[blk] = p;
    }
    ASSERT_FALSE(mains.empty()) << "no main table written";

    // The flips, on the copies the case names.
    const u32 byte = c.where == Where::Map ? kGood / 4 : c.where == Where::Signature ? f.sigAt + 1 : f.codeAt;
    Pages device;
    for (auto* copies : {&mains, &mirrors})
        for (const auto& [blk, p] : *copies) {
            std::vector<u8> q = p;
            const bool isMain = copies == &mains;
            if (c.copy == Copy::Both || (c.copy == Copy::Main) == isMain)
                for (int k = 0; k < c.bits; ++k) q[byte] ^= static_cast<u8>(1u << k);
            device[blk] = q;
        }

    bench::SchemeBench b(f.id);
    PowerUpOn(b, f, device);
    if (::testing::Test::HasFatalFailure()) return;

    // The model: a flipped copy survives as far as its code reaches; the main
    // serves when one survives, else the mirror; else no table.
    const bool mainHit = c.copy != Copy::Mirror;
    const bool mirrorHit = c.copy != Copy::Main;
    const bool mainOk = !mainHit || Survives(f, c);
    const bool mirrorOk = !mirrors.empty() && (!mirrorHit || Survives(f, c));
    const std::set<u32> want = mainOk || mirrorOk ? kListed : kFactory;
    EXPECT_EQ(BadIn(b.badBlockMap(), 0), want);
    EXPECT_EQ(BadIn(b.badBlockMap(), 0).count(kGood), 0u) << "good block " << kGood << " retired";

    // The table written now lists exactly those blocks (nothing read uncorrected goes back).
    ASSERT_TRUE(b.program());
    const u32 mainBlock = mains.begin()->first;
    const std::vector<u8> written = b.pageBytes(0, mainBlock, 0);
    ASSERT_GE(written.size(), 256u);
    std::vector<u8> map(256, 0xFF);
    for (u32 blk : want) map[blk / 4] &= static_cast<u8>(~(3u << (2 * (blk % 4))));
    EXPECT_TRUE(std::equal(map.begin(), map.end(), written.begin())) << "the map written back";
}

std::vector<FlipCase> Cases() {
    std::vector<FlipCase> out;
    for (Where w : {Where::Map, Where::Signature, Where::Code})
        for (int bits : {1, 2})
            for (Copy k : {Copy::Main, Copy::Mirror, Copy::Both}) out.push_back({w, bits, k});
    return out;
}

// The refusal of a table that lists more bad blocks than a device may have, at
// its boundary: the allowed number plus the table's own block is taken.
TEST(TableReadBackLimit, ExactlyTheAllowedBadBlocksBesideItsOwnBlockAreTakenOneMoreIsRefused) {
    for (const u32 extra : {0u, 1u}) {
        bench::SchemeBench b(252);
        QmpTwo(b);
        std::set<u32> listed = {1023};  // its own block
        for (u32 k = 0; k < 20 + extra; ++k) listed.insert(100 + k);
        const std::vector<u8> page = RsTablePage("Bbt0", listed);
        b.activeMask(0x1).badBlocks(0, {kFactory.begin(), kFactory.end()});
        b.devices([&page](unsigned s, u32 blk, u32 p) { return s == 0 && blk == 1023 && p == 0 ? page : std::vector<u8>{}; });
        ASSERT_TRUE(b.build());
        b.powerUp();
        listed.erase(1023);
        EXPECT_EQ(BadIn(b.badBlockMap(), 0), extra == 0 ? listed : kFactory) << extra;
        EXPECT_EQ(b.host().eventLogContains("BB-TABLE of DUT4 in block 1023 lists 21 bad blocks; table refused"),
                  extra == 1);
    }
}

// A socket whose copies all fail in a job of programmed devices is one without
// a table: it fails as a fresh device among reprogrammed ones, the others keep theirs.
TEST(TableReadBackLimit, ASocketWithoutAGoodCopyAmongProgrammedOnesFails) {
    const std::vector<u8> good = RsTablePage("Bbt0", std::vector<u32>{5, 6});
    std::vector<u8> broken = good;
    broken[10] ^= 0x07;  // three flipped bits of the map
    broken[100] ^= 0x03;  // and two more
    std::vector<u8> mirror = RsTablePage("1tbB", std::vector<u32>{5, 6});
    mirror[512] ^= 0x0F;
    mirror[513] ^= 0xF0;
    mirror[514] ^= 0xFF;  // the signature beyond any correction
    bench::SchemeBench b(252);
    QmpTwo(b);
    b.devices([&](unsigned s, u32 blk, u32 p) {
        if (p != 0) return std::vector<u8>{};
        if (blk == 1023) return s == 1 ? broken : good;
        if (blk == 1022) return s == 1 ? mirror : std::vector<u8>{};
        return std::vector<u8>{};
    });
    ASSERT_TRUE(b.build());
    b.powerUp();
    const auto fails = b.host().failReports();
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].mask, 0x2u);
    EXPECT_EQ(fails[0].address, 0x4242u);
    EXPECT_TRUE(b.host().eventLogContains("BB-TABLE of DUT3 in block 1023 fails its code; table refused"));
    for (unsigned s : {0u, 2u, 3u}) EXPECT_EQ(BadIn(b.badBlockMap(), s), (std::set<u32>{5, 6})) << s;
}

// The read-back takes a table in the device's word order: on a 16-bit device
// (1024 + 32 words a page) as on an 8-bit one, a table the scheme wrote comes
// back with its bad blocks, and the same page with the bytes of each word
// exchanged is refused (the factory marks are read instead).
TEST(TableReadBackWidths, ATableComesBackInTheDevicesWordOrderAndNotWithItsBytesExchanged) {
    for (const SchemeForm& f : Forms()) {
        if (f.id != 252 && f.id != 234 && f.id != 156 && f.id != 249) continue;
        for (const u8 width : {u8(8), u8(16)}) {
            bench::Geometry g;
            if (width == 16) {
                g.width = 16;
                g.main_words = 1024;
                g.spare_words = 32;
            }
            bench::SchemeBench first(f.id, g);
            f.setup(first);
            first.activeMask(0x1).badBlocks(0, {5, 6});
            SCOPED_TRACE(::testing::Message() << f.name << " " << unsigned(width) << "-bit, first job");
            ASSERT_TRUE(first.build());
            ASSERT_EQ(first.powerUp(), 0);
            ASSERT_TRUE(first.program());
            Pages written;
            for (u32 blk = 1016; blk < 1024; ++blk) {
                std::vector<u8> p = first.pageBytes(0, blk, 0);
                if (!p.empty()) written[blk] = p;
            }
            for (const bool exchanged : {false, true}) {
                SCOPED_TRACE(::testing::Message() << f.name << " " << unsigned(width) << "-bit"
                                                  << (exchanged ? ", bytes of each word exchanged" : ""));
                ASSERT_FALSE(written.empty()) << "no table written";
                Pages device = written;
                if (exchanged)
                    for (auto& [blk, p] : device)
                        for (std::size_t k = 0; k + 1 < p.size(); k += 2) std::swap(p[k], p[k + 1]);
                bench::SchemeBench b(f.id, g);
                PowerUpOn(b, f, device);
                if (::testing::Test::HasFatalFailure()) return;
                EXPECT_EQ(BadIn(b.badBlockMap(), 0), exchanged ? kFactory : kListed);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Flips, TableReadBackCodes, ::testing::Combine(::testing::ValuesIn(Forms()), ::testing::ValuesIn(Cases())),
                         [](const auto& p) { return Name(std::get<0>(p.param), std::get<1>(p.param)); });

}  // namespace
