/*
 * Exercises the class layer under the engine: the defaults a device algorithm inherits, the supply
 * switching, how the host is registered, and how an object is destroyed through a base pointer.
 * Two bare subclasses expose the protected type number and count destructor runs, so destruction
 * can be observed after the object is gone. The fixture resets the module's global state, the
 * debug text and both counters before each test, and lets host errors return so that answers can
 * be compared. The last test goes through the real AlgoCreate and converts its result between all
 * the base faces.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "SPA_34MS01G200_FBGA63.h"
#include "SimProgrammer.h"
#include "StdNand.h"
#include "lm_alg.h"
#include "ose/DebugText.h"

namespace {

namespace dev = SPA_34MS01G200_FBGA63;

// A device algorithm that offers nothing of its own: every operation is a default.
class Bare64 : public FlashAlg64 {
public:
    // The two null arguments are optional tables, so the readers for sector groups and 64-bit
    // parameters must answer null.
    Bare64() : FlashAlg64(&dev::DevParms, dev::DevPins, dev::DevSectors, nullptr, nullptr) {}
    // Static because it is read after the object has been destroyed; SetUp sets it back to 0.
    static int destroyed;
    ~Bare64() override { ++destroyed; }
    // Opens the protected type number, from which AlgorithmDestruct chooses what to do with the
    // object.
    void setType(std::uint32_t t) { m_AlgoType = t; }
};
int Bare64::destroyed = 0;

// The narrower base without the paging and 64-bit faces, used to see which header its defaults
// name and to be destroyed as types 3 and 4.
class BareFlash : public FlashAlg {
public:
    BareFlash() : FlashAlg(&dev::DevParms, dev::DevPins, dev::DevSectors) {}
    static int destroyed;
    ~BareFlash() override { ++destroyed; }
    void setType(std::uint32_t t) { m_AlgoType = t; }
};
int BareFlash::destroyed = 0;

class ClassLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        LmAlgTestReset();
        sim::DebugText::clear();
        // Tests that want the exception set the other mode themselves.
        prog.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        Bare64::destroyed = BareFlash::destroyed = 0;
    }
    void TearDown() override { LmAlgTestReset(); }
    sim::SimProgrammer prog;
};

// One inherited operation: how to call it, the answer it must give, and the header its error must
// name.
struct DefaultCase {
    const char* name;
    std::function<long(Bare64&)> call;
    long result;
    const char* file;
};

TEST_F(ClassLayerTest, EveryDefaultRaises33WithItsHeaderAndAnswersItsResult) {
    ImagePageInfo img{};
    // PowerUp and PowerDown return nothing, so a comma expression supplies -1 to fit the common
    // signature. The overloads that take an image are called through AlgImagePaging, which
    // separates them from the FlashAlg versions without arguments; those name a different header.
    const std::vector<DefaultCase> cases = {
        {"PowerUp", [](Bare64& a) { return a.PowerUp(), -1L; }, -1, "include/FlashAlg64"},
        {"PowerDown", [](Bare64& a) { return a.PowerDown(), -1L; }, -1, "include/FlashAlg64"},
        {"IDCheck", [](Bare64& a) { return long(a.IDCheck()); }, 0, "include/FlashAlg64"},
        {"BlankCheck", [](Bare64& a) { return long(a.BlankCheck()); }, 2, "include/FlashAlg64"},
        {"Erase", [](Bare64& a) { return long(a.Erase()); }, 2, "include/FlashAlg64"},
        {"Protect", [](Bare64& a) { return long(a.Protect()); }, 2, "include/FlashAlg64"},
        {"Program()", [](Bare64& a) { return long(a.Program()); }, 2, "include/FlashAlg"},
        {"Verify()", [](Bare64& a) { return long(a.Verify()); }, 2, "include/FlashAlg"},
        {"Read()", [](Bare64& a) { return long(a.Read()); }, 2, "include/FlashAlg"},
        {"Program(img)", [&img](Bare64& a) { return long(static_cast<AlgImagePaging&>(a).Program(img)); }, 2,
         "include/FlashAlg64"},
        {"Verify(img)", [&img](Bare64& a) { return long(static_cast<AlgImagePaging&>(a).Verify(img)); }, 2,
         "include/FlashAlg64"},
        {"Read(img)", [&img](Bare64& a) { return long(static_cast<AlgImagePaging&>(a).Read(img)); }, 2,
         "include/FlashAlg64"},
        {"VerifySecProt", [](Bare64& a) { return long(a.VerifySecProt()); }, 2, "include/FlashAlg64"},
        {"ReadSecProt", [](Bare64& a) { return long(a.ReadSecProt()); }, 2, "include/FlashAlg64"},
        {"Function1", [](Bare64& a) { return long(a.Function1(nullptr, 0)); }, 0, "include/FlashAlg64"},
        {"Function3", [](Bare64& a) { return long(a.Function3(nullptr, 0)); }, 0, "include/FlashAlg64"},
        {"Op2", [](Bare64& a) { return long(a.Op2(nullptr, 0)); }, 0, "include/FlashAlg64"},
        {"EraseBlock", [](Bare64& a) { return long(a.EraseBlock(3)); }, 0, "include/FlashAlg64"},
        {"ProgramBlock", [](Bare64& a) { return long(a.ProgramBlock(3)); }, 0, "include/FlashAlg64"},
        {"ProtectBlock", [](Bare64& a) { return long(a.ProtectBlock(3)); }, 0, "include/FlashAlg64"},
    };
    Bare64 alg;
    static_cast<KTAlgorithm&>(alg).ProgApiPtrSet(&prog.host());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each call, so the single error found below belongs to this operation
        // alone.
        prog.host().clearErrors();
        EXPECT_EQ(c.call(alg), c.result);
        const auto e = prog.host().errors();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].code, 33u);
        EXPECT_EQ(e[0].file, c.file);
        EXPECT_FALSE(e[0].text.has_value());
        // Only a positive line is required, since the exact number moves whenever the header is
        // edited.
        EXPECT_GT(e[0].line, 0);
    }
    // The FlashAlg face's own defaults name its header.
    BareFlash flash;
    flash.ProgApiPtrSet(&prog.host());
    prog.host().clearErrors();
    EXPECT_FALSE(flash.IDCheck());
    EXPECT_EQ(flash.Op1(nullptr, 0), 0);
    // One error from IDCheck and one from Op1, both raised although the calls gave
    // harmless-looking answers of false and 0.
    ASSERT_EQ(prog.host().errors().size(), 2u);
    EXPECT_EQ(prog.host().errors()[0].file, "include/FlashAlg");
}

// When the host throws, the default never gets to its return value of 2; the exception ends the
// operation.
TEST_F(ClassLayerTest, DefaultsEndTheOperationWhenTheHostThrows) {
    prog.host().setErrorMode(sim::SimHost::ErrorMode::Throw);
    Bare64 alg;
    static_cast<KTAlgorithm&>(alg).ProgApiPtrSet(&prog.host());
    EXPECT_THROW(alg.Erase(), HostErrorAbort);
}

TEST_F(ClassLayerTest, ReadersAndTheQueryDefault) {
    Bare64 alg;
    EXPECT_EQ(alg.GetDevParms(), &dev::DevParms);
    EXPECT_EQ(alg.GetDevPins(), dev::DevPins);
    EXPECT_EQ(alg.GetDevSectors(), dev::DevSectors);
    EXPECT_EQ(alg.GetNumSectors(), 1024u);
    EXPECT_EQ(alg.GetDevSectorGroups(), nullptr);
    EXPECT_EQ(alg.GetDevParms64(), nullptr);
    EXPECT_EQ(alg.AlgoTypeGet(), 2u);
    EXPECT_EQ(alg.APITypeGet(), 2u);
    int x = 0;
    // Starts non-null so that the query can be seen to clear it, even though its answer is true.
    void* out = &x;
    EXPECT_TRUE(alg.IsSupported(AlgorithmTypes::ALG_SUPPORT_PAGING, &out));
    EXPECT_EQ(out, nullptr);
    // A null out pointer has to be accepted as well.
    EXPECT_FALSE(alg.IsSupported(AlgorithmTypes::ALG_SUPPORT_QL, nullptr));
}

// The API type given at construction decides whether the host is also registered with LM_Phapi.
// The untyped object has to go first, because the registered host is global and would still be set
// after the typed one.
TEST_F(ClassLayerTest, ProgApiPtrSetRegistersOnlyAFlashProgrammerHost) {
    KTAlgorithm plain(&dev::DevParms, dev::DevPins);
    EXPECT_EQ(plain.APITypeGet(), 1u);
    plain.ProgApiPtrSet(&prog.host());
    EXPECT_EQ(LM_Phapi::HostGet(), nullptr);
    KTAlgorithm typed(&dev::DevParms, dev::DevPins, AlgorithmTypes::ALGO_TYPE_FLASH, PROG_API_TYPE_FLASHPROGAPI);
    typed.ProgApiPtrSet(&prog.host());
    EXPECT_EQ(LM_Phapi::HostGet(), &prog.host());
    EXPECT_EQ(sim::DebugText::lines(),
              (std::vector<std::string>{"KTAlgorithm Constructed", "KTAlgorithm Constructed"}));
}

TEST_F(ClassLayerTest, InitializeAndSupplies) {
    KTAlgorithm alg(&dev::DevParms, dev::DevPins, AlgorithmTypes::ALGO_TYPE_FLASH, PROG_API_TYPE_FLASHPROGAPI);
    // Without a host the call returns quietly, and the same object can be initialised properly
    // once the host is set.
    alg.Initialize();  // no host yet: nothing
    EXPECT_FALSE(sim::DebugText::contains("KTAlgorithm Initialized"));
    alg.ProgApiPtrSet(&prog.host());
    alg.Initialize();
    EXPECT_TRUE(sim::DebugText::contains("KTAlgorithm Initialized\n"));
    // Drops the calls made during setup, so the list below is exactly one power-up followed by one
    // power-down.
    prog.host().clearCalls();
    alg.PowerUp();
    alg.PowerDown();
    using C = sim::SimHost::Call;
    // Power-down sets the supplies to 0 in the same order in which they were raised, 1, 2, 3.
    EXPECT_EQ(prog.host().calls(), (std::vector<C>{{"Supply1Set", {180, 1}},
                                                   {"Supply2Set", {800, 1}},
                                                   {"Supply3Set", {175, 1}},
                                                   {"Supply1Set", {0, 1}},
                                                   {"Supply2Set", {0, 1}},
                                                   {"Supply3Set", {0, 1}}}));
}

// A type number, and whether AlgorithmDestruct deletes an object that carries it.
struct DestructCase {
    std::uint32_t type;
    bool destroyed;
};

// Takes WithParamInterface instead of TestWithParam, because the fixture already derives from
// ::testing::Test and a second copy of that base would be ambiguous.
class DestructTest : public ClassLayerTest, public ::testing::WithParamInterface<DestructCase> {};

TEST_P(DestructTest, ByAlgorithmType) {
    const auto c = GetParam();
    // Types 3 and 4 are destroyed as a plain FlashAlg, so the object handed over must really be
    // one.
    if (c.type == 3 || c.type == 4) {
        auto* a = new BareFlash;
        a->setType(c.type);
        KTAlgorithm::AlgorithmDestruct(a);
        EXPECT_EQ(BareFlash::destroyed, 1);
        return;
    }
    auto* a = new Bare64;
    a->setType(c.type);
    // The pointer is the FlashAlg part, not the start of the object, so the destruct function has
    // to get back to the full object before it can delete it.
    KTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(a));
    EXPECT_EQ(Bare64::destroyed, c.destroyed ? 1 : 0);
    // Types 1, 2 and 7 are left alive and still belong to the test; deleting any of the others
    // here would free them twice.
    if (!c.destroyed) delete a;
}

INSTANTIATE_TEST_SUITE_P(Types, DestructTest,
                         ::testing::Values(DestructCase{1, false}, DestructCase{2, false}, DestructCase{3, true},
                                           DestructCase{4, true}, DestructCase{5, true}, DestructCase{6, true},
                                           DestructCase{7, false}, DestructCase{8, true}, DestructCase{9, true}),
                         [](const ::testing::TestParamInfo<DestructCase>& p) { return "Type" + std::to_string(p.param.type); });

TEST_F(ClassLayerTest, InBufferObjectIsDestroyedInPlaceAndItsBlockReturned) {
    void* where = LM_Phapi::AlignedBufGet(sizeof(Bare64));
    auto* a = new (where) Bare64;
    // The flag is combined with an ordinary type number. It says the memory came from the aligned
    // buffer, so the destructor must be run by hand and the block returned there; a plain delete
    // would pass the heap a pointer it never handed out.
    a->setType(KTAlgorithm::kInAlignedBuf | 8);
    KTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(a));
    EXPECT_EQ(Bare64::destroyed, 1);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
    EXPECT_TRUE(sim::DebugText::contains("KTAlg Destruct: manual delete from LM_Phapi buffer\n"));
    KTAlgorithm::AlgorithmDestruct(nullptr);  // nothing
}

// With several bases the same object has a different address for each face. The casts go down from
// the KTAlgorithm face and back up again, and must end at the same pointers, because callers of
// AlgoCreate hold nothing but that face.
TEST_F(ClassLayerTest, TheHandedOverFaceRoundTripsToEveryFace) {
    KTAlgorithm* face = AlgoCreate();
    ASSERT_NE(face, nullptr);
    FlashAlg64* full = FlashAlg64::FromFace(face);
    StdNand* nand = static_cast<StdNand*>(full);
    EXPECT_EQ(static_cast<KTAlgorithm*>(static_cast<FlashAlg*>(nand)), face);
    EXPECT_EQ(dynamic_cast<StdNand*>(face), nand);
    AlgImagePaging* paging = full;
    EXPECT_EQ(static_cast<FlashAlg64*>(paging), full);
    Alg64* a64 = full;
    EXPECT_EQ(dynamic_cast<FlashAlg64*>(a64), full);
    // The object itself starts its block: the AlgImagePaging face comes first.
    EXPECT_EQ(static_cast<void*>(paging), static_cast<void*>(full));
    face->ProgApiPtrSet(&prog.host());

    // Streaming cannot be answered before Initialize has built the bus driver.
    void* out = &out;
    EXPECT_FALSE(paging->IsSupported(AlgorithmTypes::ALG_SUPPORT_QL, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(paging->IsSupported(AlgorithmTypes::ALG_SUPPORT_QL, nullptr));
    // One error for each of the two streaming queries, with or without an out pointer; the paging
    // query below needs no bus driver.
    EXPECT_EQ(prog.host().errorCodes(), (std::vector<std::uint32_t>{552, 552}));
    EXPECT_FALSE(prog.host().errors()[0].text.has_value());
    EXPECT_TRUE(paging->IsSupported(AlgorithmTypes::ALG_SUPPORT_PAGING, &out));
    EXPECT_FALSE(paging->IsSupported(static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(1), nullptr));
    // Handing over the KTAlgorithm face is enough to destroy the whole object, and the zero count
    // shows that its block in the aligned buffer was returned.
    KTAlgorithm::AlgorithmDestruct(face);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

}  // namespace
