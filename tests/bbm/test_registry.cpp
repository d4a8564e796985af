// The scheme registry: registrations, the listing, construction by unique ID,
// the lookups of composite schemes and the object buffer's order.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "BBMgrPlatform.h"
#include "BBMgr_None.h"
#include "BadBlockMgr.h"
#include "SchemeBench.h"
#include "TestScheme.h"

namespace {

using u32 = std::uint32_t;

/// The schemes this build implements: unique ID, display name, file name.
/// Each scheme issue adds its registrations here.
struct Registered {
    u32 id;
    const char* name;
    const char* file;
};
const Registered kImplemented[] = {
    {0, "None", "..\\BBMgr_None"},
};

/// The listing as one text, and the writes it came in.
std::string Listing(int* entries, std::vector<std::string>* writes = nullptr) {
    bbmgr_platform::StandInDebugTextClear();
    *entries = BadBlockMgr::GetAllBBSchemes();
    std::string all;
    for (const auto& w : bbmgr_platform::StandInDebugWrites()) all += w;
    if (writes != nullptr) *writes = bbmgr_platform::StandInDebugWrites();
    return all;
}

std::string Line(const char* name, u32 id, const char* file) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "    %-30s\tID=0x%2X  FileName=%-20s\n", name, id, file);
    return buf;
}

BadBlockMgr::BB_SCHEME_PARAMS Params(FlashProgAPI* api) {
    BadBlockMgr::BB_SCHEME_PARAMS p{};
    p.dev_blocks = 1024;
    p.img_blocks = 1024;
    p.pages_per_blk = 64;
    p.blk_bad_max = 20;
    p.page_size = 2048;
    p.spare_sz = 64;
    p.prog_api_p = api;
    p.dev_width = 8;
    return p;
}

// Registrations that only this test file has.
bool QueryNoName(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    if (q == BadBlockMgr::BB_SUPPORT_UNIQUE_ID) {
        *out = reinterpret_cast<void*>(std::uintptr_t{901});
        return true;
    }
    return false;
}
constexpr BadBlockMgr::BBSchemeRegistration kNoCtor{"No constructor", 902, "..\\NoCtor", nullptr};
const int kRegisteredNoName = BadBlockMgr::AddBBScheme(&QueryNoName);
BBMGR_REGISTER_SCHEME(NoCtor, kNoCtor.unique_id, kNoCtor.name, kNoCtor.file_name, nullptr)
BBMGR_REGISTER_SCHEME(Shared, 903, "Test Scheme again", "..\\TestScheme", &TestScheme::Construct)

template <int N>
bool FillerQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    static constexpr BadBlockMgr::BBSchemeRegistration reg{"Filler scheme", 1000 + N, "..\\Filler", nullptr};
    return BadBlockMgr::AnswerSchemeQuery(reg, q, out);
}
template <int... N>
void RegisterFillers(std::integer_sequence<int, N...>) {
    (BadBlockMgr::AddBBScheme(&FillerQuery<N>), ...);
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestScheme::reset();
        host.setErrorMode(bench::BenchHost::ErrorMode::Return);
    }
    bench::BenchHost host;
};

TEST_F(RegistryTest, EveryImplementedSchemeIsListedOnceAndConstructs) {
    int entries = 0;
    const std::string listing = Listing(&entries);
    EXPECT_EQ(listing.rfind("Registered Bad Blocking schemes are:\n", 0), 0u);
    for (const auto& r : kImplemented) {
        SCOPED_TRACE(r.name);
        const std::string line = Line(r.name, r.id, r.file);
        const auto at = listing.find(line);
        ASSERT_NE(at, std::string::npos) << listing;
        EXPECT_EQ(listing.find(line, at + 1), std::string::npos) << "listed twice";

        BadBlockMgr::BBSchemeQuery q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(r.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, r.name);

        host.setValue("Bad block handling type", r.id);
        host.clearEventLog();
        auto p = Params(&host);
        BadBlockMgr* m = BadBlockMgr::Construct(&p);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(host.eventLog(), std::vector<std::string>{std::string("Bad blocking scheme = ") + r.name});
        EXPECT_EQ(m->m_dev_blocks, 1024u);
        EXPECT_EQ(m->m_prog_api_p, &host);
        m->DeleteObj();
    }
    EXPECT_TRUE(host.errors().empty());
}

TEST_F(RegistryTest, ListingLinesAndQueryFailures) {
    int entries = 0;
    const std::string listing = Listing(&entries);
    EXPECT_GE(entries, 5);
    // The exact line format, the ID padded to two characters.
    EXPECT_NE(listing.find("    None                          \tID=0x 0  FileName=..\\BBMgr_None       \n"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find(Line("Test Scheme", 900, "..\\TestScheme")), std::string::npos);
    EXPECT_NE(listing.find("\tID=0x384  "), std::string::npos);  // 900
    // A registration that cannot tell its name takes an error line.
    EXPECT_NE(listing.find("Error querying BadBlocking Scheme\n"), std::string::npos);
    EXPECT_GT(kRegisteredNoName, 0);
}

TEST_F(RegistryTest, ListingIsFlushedAt1024Characters) {
    // Enough registrations for several writes (this process only).
    RegisterFillers(std::make_integer_sequence<int, 40>{});
    int entries = 0;
    std::vector<std::string> writes;
    const std::string listing = Listing(&entries, &writes);
    ASSERT_GE(writes.size(), 3u);
    std::size_t total = 0;
    for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
        SCOPED_TRACE(i);
        // Every write but the last is flushed as soon as it reaches 1024 characters.
        EXPECT_GE(writes[i].size(), 1024u);
        EXPECT_LT(writes[i].size(), 1024u + 100u);
        total += writes[i].size();
    }
    total += writes.back().size();
    EXPECT_EQ(total, listing.size());
}

TEST_F(RegistryTest, TheRegistryHolds256) {
    int count = 0;
    BadBlockMgr::GetAllBBSchemes();
    int r = 0;
    while ((r = BadBlockMgr::AddBBScheme(&QueryNoName)) > 0) ++count;
    EXPECT_EQ(r, -1);
    bbmgr_platform::StandInDebugTextClear();
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&QueryNoName), -1);
    ASSERT_EQ(bbmgr_platform::StandInDebugWrites().size(), 1u);
    EXPECT_EQ(bbmgr_platform::StandInDebugWrites()[0],
              "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n");
    int entries = 0;
    Listing(&entries);
    EXPECT_EQ(entries, 256);
}

TEST_F(RegistryTest, ConstructErrors) {
    struct Case {
        const char* name;
        std::optional<u32> id;
        const char* settingName;
        u32 line;
        const char* text;
    };
    const Case cases[] = {
        {"missing setting", std::nullopt, nullptr, 395, "Missing parameter: Bad block handling type"},
        {"unsupported", 5, nullptr, 404, "Unsupported Bad block handling type ID=0x 5"},
        {"unsupported, two digits", 0xAB, nullptr, 404, "Unsupported Bad block handling type ID=0xAB"},
        {"own setting name", 7, "My scheme setting", 404, "Unsupported My scheme setting ID=0x 7"},
        {"no name", 901, nullptr, 409, "Error querying BadBlocking Scheme"},
        {"no constructor", 902, nullptr, 417, "Error constructing BadBlocking Scheme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bench::BenchHost h;
        h.setErrorMode(bench::BenchHost::ErrorMode::Return);
        if (c.id) h.setValue(c.settingName ? c.settingName : "Bad block handling type", *c.id);
        auto p = Params(&h);
        EXPECT_EQ(BadBlockMgr::Construct(&p, c.settingName), nullptr);
        ASSERT_EQ(h.errors().size(), 1u);
        EXPECT_EQ(h.errors()[0].code, 553u);
        EXPECT_EQ(h.errors()[0].line, c.line);
        EXPECT_EQ(h.errors()[0].file, "..\\BadBlockMgr");
        EXPECT_EQ(h.errors()[0].text, c.text);
    }
    // With a host that ends the operation, the error still reaches it and nothing is built.
    bench::BenchHost h;
    auto p = Params(&h);
    EXPECT_THROW(BadBlockMgr::Construct(&p), HostErrorAbort);
    EXPECT_EQ(h.errorCodes(), std::vector<u32>{553});
}

TEST_F(RegistryTest, ASettingOfItsOwnAndASharedConstructor) {
    host.setValue("Inner scheme", 903);
    auto p = Params(&host);
    BadBlockMgr* m = BadBlockMgr::Construct(&p, "Inner scheme");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, TestScheme::last());
    EXPECT_EQ(host.eventLog(), std::vector<std::string>{"Bad blocking scheme = Test Scheme again"});
    m->DeleteObj();
}

TEST_F(RegistryTest, LookupsOfCompositeSchemes) {
    BadBlockMgr::BBSchemeQuery q = &QueryNoName;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(5, &q));
    EXPECT_EQ(q, nullptr);

    const char* name = "untouched";
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(&QueryNoName, &name));
    EXPECT_EQ(name, nullptr);

    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(902, &q));
    BadBlockMgr* out = reinterpret_cast<BadBlockMgr*>(&host);
    auto p = Params(&host);
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(q, &p, &out));  // no construction function
    EXPECT_EQ(out, reinterpret_cast<BadBlockMgr*>(&host));

    // An inner scheme, built and released by its owner.
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0, &q));
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &out));
    ASSERT_NE(out, nullptr);
    EXPECT_NE(dynamic_cast<BBMgr_None*>(out), nullptr);
    out->DeleteObj();
}

TEST_F(RegistryTest, ObjectsAreReleasedLastFirst) {
    auto p = Params(&host);
    BadBlockMgr* outer = TestScheme::Construct(&p);
    BadBlockMgr* inner = BBMgr_None::Construct(&p);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_GE(reinterpret_cast<char*>(inner), reinterpret_cast<char*>(outer) + sizeof(TestScheme));
    bbmgr_platform::StandInDebugTextClear();
    inner->DeleteObj();
    outer->DeleteObj();
    const std::vector<std::string> dtors = {"BBMgr_None: dtor\n", "BadBlockMgr: dtor\n", "BadBlockMgr: dtor\n"};
    EXPECT_EQ(bbmgr_platform::StandInDebugWrites(), dtors);
    EXPECT_EQ(TestScheme::callsOf("dtor").size(), 1u);
    // The storage is free again: the next object takes the first one's place.
    BadBlockMgr* again = BBMgr_None::Construct(&p);
    EXPECT_EQ(reinterpret_cast<char*>(again), reinterpret_cast<char*>(outer));
    again->DeleteObj();
}

TEST_F(RegistryTest, AnExhaustedObjectBufferBuildsNothing) {
    auto p = Params(&host);
    std::vector<BadBlockMgr*> built;
    for (int i = 0; i < 64; ++i) {
        BadBlockMgr* m = BBMgr_None::Construct(&p);
        if (m == nullptr) break;
        built.push_back(m);
    }
    EXPECT_LT(built.size(), 64u);
    EXPECT_FALSE(built.empty());
    EXPECT_EQ(host.errorCodes(), std::vector<u32>{31});  // raised by the object buffer
    for (auto it = built.rbegin(); it != built.rend(); ++it) (*it)->DeleteObj();
}

TEST_F(RegistryTest, AConstructorEndingWithAnErrorGivesItsStorageBack) {
    // None raises 553 for a mark offset it cannot use; with a host that ends the
    // operation there, the object's storage is returned.
    bench::BenchHost h;
    h.setValue("Bad Block Marker Offset", 1);
    auto p = Params(&h);
    p.page_size = 512;
    BadBlockMgr* first = nullptr;
    EXPECT_THROW(first = BBMgr_None::Construct(&p), HostErrorAbort);
    EXPECT_EQ(first, nullptr);
    h.removeSetting("Bad Block Marker Offset");
    BadBlockMgr* a = BBMgr_None::Construct(&p);
    BadBlockMgr* b = BBMgr_None::Construct(&p);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    b->DeleteObj();
    a->DeleteObj();
    BadBlockMgr* c = BBMgr_None::Construct(&p);
    EXPECT_EQ(c, a);
    c->DeleteObj();
}

}  // namespace
