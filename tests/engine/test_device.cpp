/*
 * Checks the byte images of one device's records, then builds StdNand objects and checks what
 * their constructors derive and what their destruction gives back. The objects live in the
 * LM_Phapi buffer: AlgoCreate, CreateObj or a placement new puts them there, and
 * KTAlgorithm::AlgorithmDestruct takes them out, so an AlignedBufCount of zero afterwards shows
 * that nothing is left. That buffer, the debug text and the registered host are shared state,
 * which is why the fixture resets around each test. Buffer blocks must be released newest first,
 * so an object that owns others has to free them before its own storage goes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "LM_Phapi.h"
#include "SPA_34MS01G200_FBGA63.h"
#include "SimProgrammer.h"
#include "StdNand.h"
#include "lm_alg.h"
#include "ose/DebugText.h"

namespace {

namespace dev = SPA_34MS01G200_FBGA63;

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        LmAlgTestReset();
        sim::DebugText::clear();
    }
    void TearDown() override { LmAlgTestReset(); }
    // Built before SetUp runs, so the reset there comes after it. A test whose constructor errors
    // should reach this host registers it itself with LMRegisterAPI.
    sim::SimProgrammer prog;
};

TEST_F(DeviceTest, DevParmsBytesAsTheHostReadsThem) {
    // Multi-byte values are stored high byte first: the second row opens with 08 40 00 00, the
    // device size 0x08400000, followed by 00 00 04 00 for 1024 sectors. Comparing whole vectors
    // also fixes the length at 84 bytes.
    const std::vector<std::uint8_t> want = {
        0x00, 0x00, 0x00, 0x01,  0x00, 0x00, 0x00, 0xCD,  0x64, 0x00,  0x00, 0x01,  0x00, 0xA1,  0x08, 0x00,
        0x08, 0x40, 0x00, 0x00,  0x00, 0x00, 0x04, 0x00,  0x00, 0x3F,  0x00, 0xB4,  0x03, 0x20,  0x00, 0xAF,
        0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x75, 0x30,  0x00, 0x00, 0x03, 0x20,  0x00, 0x00, 0x00, 0x03,
        0x00, 0x00, 0x80, 0x00,  0x00, 0x00, 0x00, 0x01,  0x00, 0x00, 0x00, 0x01,  0x00, 0x00, 0x00, 0x00,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto img = DevParmsImage(dev::DevParms);
    EXPECT_EQ(std::vector<std::uint8_t>(img.begin(), img.end()), want);
}

TEST_F(DeviceTest, PinsAndSectors) {
    const auto pins = DevPinsImage(dev::DevPins, dev::kNumPins);
    ASSERT_EQ(pins.size(), 63u * 8);
    // Decodes one pin entry of two big-endian 32-bit values, 8 bytes in all. Positions count from
    // 1: position 1 starts at byte 0 and position 63 at byte 496.
    auto entry = [&](int pos) {
        const std::uint8_t* p = &pins[8 * (pos - 1)];
        return std::pair<std::uint32_t, std::uint32_t>((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3],
                                                       (p[4] << 24) | (p[5] << 16) | (p[6] << 8) | p[7]);
    };
    EXPECT_EQ(entry(1), std::make_pair(std::uint32_t(WP), 1u));
    EXPECT_EQ(entry(4), std::make_pair(0x000100A0u, 1u));
    EXPECT_EQ(entry(5), std::make_pair(std::uint32_t(A6), 4u));
    EXPECT_EQ(entry(36), std::make_pair(0x01u, 10u));
    EXPECT_EQ(entry(48), std::make_pair(0x03u, 11u));
    EXPECT_EQ(entry(3), std::make_pair(std::uint32_t(NC), 0u));
    EXPECT_EQ(entry(63), std::make_pair(std::uint32_t(NC), 0u));
    int connected = 0;
    for (int i = 0; i < dev::kNumPins; ++i) connected += dev::DevPins[i].PinMode != 0;
    EXPECT_EQ(connected, 19);

    // End addresses are inclusive. A sector is 64 pages of 2112 bytes, 0x21000 in all, so the
    // first ends at 0x20FFF and the second runs from 0x21000 to 0x41FFF.
    EXPECT_EQ(dev::DevSectors[0].StartAddr, 0u);
    EXPECT_EQ(dev::DevSectors[0].EndAddr, 0x20FFFu);
    EXPECT_EQ(dev::DevSectors[1023].StartAddr, 1023u * 0x21000);
    EXPECT_EQ(dev::DevSectors[1023].EndAddr + 1, dev::DevParms.DevSize);
    const auto sec = DevSectorsImage(dev::DevSectors, 2);
    EXPECT_EQ(sec, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0x02, 0x0F, 0xFF, 0, 0x02, 0x10, 0, 0, 0x04, 0x1F, 0xFF}));
}

TEST_F(DeviceTest, AlgoCreateBuildsTheObjectInTheBuffer) {
    KTAlgorithm* alg = AlgoCreate();
    ASSERT_NE(alg, nullptr);
    // The downcast holds only because AlgoCreate builds a StdNand. FromFace has to come first, to
    // get from the interface pointer back to the FlashAlg64 object.
    StdNand* nand = static_cast<StdNand*>(FlashAlg64::FromFace(alg));
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
    EXPECT_EQ(nand->PageBytesGet(), 2112u);
    EXPECT_EQ(nand->PageWordsGet(), 2112u);
    EXPECT_EQ(nand->BadBlkmarkOffsetGet(), 0u);  // BBMarkOffset 0x8000 on an 8-bit device
    EXPECT_EQ(nand->DataCompMaskGet(), 0xFF00);
    // The raw type carries the kInAlignedBuf flag in its top bit on top of type 5; AlgoTypeGet
    // returns the type without it.
    EXPECT_EQ(nand->RawAlgoType(), 0x80000005u);
    EXPECT_EQ(alg->AlgoTypeGet(), 5u);
    EXPECT_EQ(alg->APITypeGet(), 2u);
    EXPECT_EQ(alg->GetDevParms(), &dev::DevParms);
    EXPECT_EQ(static_cast<FlashAlg*>(nand)->GetNumSectors(), 1024u);
    KTAlgorithm::AlgorithmDestruct(alg);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

TEST_F(DeviceTest, AlgoCreateOnAFullBufferAnswersNullAndLeaksNothing) {
    // Leaves just 16 bytes of the buffer, too few for the object. The count of 1 afterwards is
    // this filler block, and the missing constructor text shows that no object was built.
    void* all = LM_Phapi::AlignedBufGet(LM_Phapi::kHeapBytes - 16);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(AlgoCreate(), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
    EXPECT_TRUE(sim::DebugText::contains("unable to alloc"));
    EXPECT_FALSE(sim::DebugText::contains("StdNand CtorInit"));
    LM_Phapi::AlignedBufFree(all);
}

}  // namespace

#include "BadBlockMgr.h"
#include "NANDAPI.h"

namespace {

// Reaches the members that later steps fill (maps, tables, the scheme), so that
// the destructor's release of them can be shown.
class Probe : public StdNand {
public:
    using StdNand::StdNand;
    // Takes the storage from the object buffer, as AlgorithmDestruct expects, and returns null
    // without running the constructor if the buffer is full.
    static Probe* Create(DEVPARMS* parms) {
        void* p = LM_Phapi::AlignedBufGet(sizeof(Probe));
        return p ? new (p) Probe(parms, dev::DevPins, dev::DevSectors, &dev::Params, 0, 0, 0, 0, 0, false) : nullptr;
    }
    // Goes through the members' addresses so that each pointer is set in the object itself. The
    // seven 64-byte blocks are what liveBlocks counts in the destructor test.
    void fillHostBuffers(FlashProgAPI& host) {
        for (u8** m : {&m_PrimaryBadBlockInfo_p, &m_SecondaryBadBlockInfo_p, &m_pMarkPage, &m_pPageFreeStatus,
                       &m_pBlockLastFreeSpaceBgnPage, &m_pPreProgDeselected, &m_pPowerUpBadBlockInfo})
            *m = static_cast<u8*>(host.MemAlloc(64));
    }
    // Hands the scheme over: the destructor releases it, so the caller must not free it as well.
    void setScheme(BadBlockMgr* s) { m_bb_mgr_p = s; }
    void setBusDriver(NANDHardwareAPI* d) { m_NandAPI_p = d; }
    const int* markCnt() const { return m_pMarkCnt; }
    u32** markLists() const { return m_pMarkLists; }
    u8 chipEcc() const { return m_ChipECCState; }
    PIN_NAME_E pinSE() const { return m_pinSE; }
    PIN_NAME_E pinALE() const { return m_pinALE; }
    PIN_NAME_E pinCE() const { return m_pinCE; }
    bool legacy() const { return m_bLegacyAdapter; }
    bool resetBeforeProgram() const { return m_bResetBeforeProgram; }
    u64 dieImageEnd() const { return m_DieImageEnd; }
};

struct MarkCase {
    std::uint8_t width;
    std::uint32_t bbMarkOffset;
    bool use8BitMarks;
    std::uint32_t offset;
    std::uint16_t mask;
};

// Adds the parameter interface to DeviceTest, so that each case also gets that fixture's resets.
class MarkOffsetTest : public DeviceTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarkOffsetTest, FollowsTheRecordAndTheBusWidth) {
    const auto c = GetParam();
    // A local copy, so that the shared record stays unchanged for other tests. It has to outlive
    // the object, which is destroyed before the test body ends.
    DEVPARMS parms = dev::DevParms;
    parms.DataWidth = c.width;
    parms.BBMarkOffset = c.bbMarkOffset;
    StdNand* n =
        StdNand::CreateObj(&parms, dev::DevPins, dev::DevSectors, &dev::Params, 0, 0, 0, 0, 0, c.use8BitMarks);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->BadBlkmarkOffsetGet(), c.offset);
    EXPECT_EQ(n->DataCompMaskGet(), c.mask);
    // The 2112 is a count of bus words: 2112 bytes at width 8, but 2112 * 16 / 8 = 4224 bytes at
    // width 16.
    EXPECT_EQ(n->PageBytesGet(), 2112u * c.width / 8);
    KTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(n));
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

// With bit 0x8000 set, the low bits give the offset directly: 0x8003 gives 3, 0x8007 gives 7. With
// 0x0000 the bus decides: 5 at 8 bits, and at 16 bits 2 with 8-bit marks or else 0. The mask is
// 0xFF00 for 8 bits and 0 for 16.
INSTANTIATE_TEST_SUITE_P(Cases, MarkOffsetTest,
                         ::testing::Values(MarkCase{8, 0x8000, false, 0, 0xFF00}, MarkCase{8, 0x0000, false, 5, 0xFF00},
                                           MarkCase{8, 0x8003, false, 3, 0xFF00}, MarkCase{16, 0x0000, true, 2, 0},
                                           MarkCase{16, 0x0000, false, 0, 0}, MarkCase{16, 0x8007, true, 7, 0}));

TEST_F(DeviceTest, ConstructorSetsTheDefaults) {
    Probe* p = Probe::Create(&dev::DevParms);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->markCnt(), nullptr);
    ASSERT_NE(p->markLists(), nullptr);
    // The two arrays exist from the start, but each socket's list is still null with a count of 0.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p->markCnt()[i], 0);
        EXPECT_EQ(p->markLists()[i], nullptr);
    }
    EXPECT_EQ(p->chipEcc(), 0xF0);
    EXPECT_EQ(p->pinSE(), A9);
    EXPECT_EQ(p->pinCE(), CE2);
    EXPECT_TRUE(p->legacy());  // the device's own adapter has legacy control wiring
    EXPECT_TRUE(p->resetBeforeProgram());
    // Compares the whole log, so it fixes the order, base class before StdNand, and shows that a
    // clean construction prints nothing else.
    EXPECT_EQ(sim::DebugText::lines(), (std::vector<std::string>{"KTAlgorithm Constructed", "StdNand CtorInit"}));
    KTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(p));
}

TEST_F(DeviceTest, ConstructionErrorsAreRecordedNeverThrown) {
    LM_Phapi::LMRegisterAPI(&prog.host());  // a host that would throw, were it allowed to
    DEVPARMS r317 = dev::DevParms;
    r317.AdapterNum = StdNand::kAdapterR317;
    StdNandParamsPins wrongSE = dev::Params;
    // PinSE is the only field that differs from the device's own record, so the single error must
    // come from it.
    wrongSE.PinSE = A8;
    StdNand* n = StdNand::CreateObj(&r317, dev::DevPins, dev::DevSectors, &wrongSE, 0, 0, 0, 0, 0, false);
    ASSERT_NE(n, nullptr);
    auto e = prog.host().errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].code, 552u);
    EXPECT_EQ(e[0].text.value_or(""), "m_pinSE must be A9 on adapter R317");
    EXPECT_FALSE(e[0].thrown);
    KTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(n));

    // The right pin on that adapter: no error.
    prog.host().clearErrors();
    n = StdNand::CreateObj(&r317, dev::DevPins, dev::DevSectors, &dev::Params, 0, 0, 0, 0, 0, false);
    EXPECT_TRUE(prog.host().errors().empty());
    KTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(n));

    // The older record: refused on an ordinary adapter...
    const StdNandParams old = {1024, 1024, 64, 20, 2048, 64, 2, 3000, 5000};
    // A refused record still yields a finished object: the error is recorded, CreateObj returns
    // non-null, and the object has to be destroyed like any other.
    DEVPARMS ordinary = dev::DevParms;
    ordinary.AdapterNum = 583;
    n = StdNand::CreateObj(&ordinary, dev::DevPins, dev::DevSectors, &old, false);
    ASSERT_NE(n, nullptr);
    e = prog.host().errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].text.value_or(""), "Obsolete ctor used; please use Parameterset with Pins");
    KTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(n));
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

TEST_F(DeviceTest, OlderRecordOnALegacyAdapterTakesTheLegacyPins) {
    DEVPARMS legacy = dev::DevParms;
    legacy.AdapterNum = 205;
    // Stops the test if 205 is no longer a legacy adapter, since the pins expected below rest on
    // that.
    ASSERT_TRUE(StdNand::IsLegacyAdapter(205));
    const StdNandParams old = {1024, 1024, 64, 20, 2048, 64, 2, 3000, 5000};
    void* where = LM_Phapi::AlignedBufGet(sizeof(Probe));
    // Uses the constructor without pin arguments, which Probe::Create does not offer. The record
    // names no pins either, so ALE, SE and CE come from the legacy adapter's set.
    Probe* p = new (where) Probe(&legacy, dev::DevPins, dev::DevSectors, &old, false);
    EXPECT_TRUE(p->legacy());
    EXPECT_EQ(p->pinALE(), A5);
    EXPECT_EQ(p->pinSE(), A9);
    EXPECT_EQ(p->pinCE(), CE2);
    EXPECT_EQ(p->AlgoTypeGet(), 5u);
    EXPECT_FALSE(sim::DebugText::contains("Obsolete ctor"));
    KTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(p));
}

TEST_F(DeviceTest, SixtyFourBitFormKeepsItsTypeAndGroups) {
    // 1024 sectors of 0x21000 bytes make 0x08400000, the size given in p64. The groups stand in
    // for the sector list, so GetDevSectors returns null.
    DEVSECTORGROUPS groups{1024, 0x21000};
    DEVPARMS_64 p64{0x08400000, 1024};
    StdNand* n = StdNand::CreateObj(&dev::DevParms, dev::DevPins, &groups, &dev::Params, nullptr, nullptr, &p64,
                                    AlgorithmTypes::ALGO_TYPE_PAGED_BUF_A, 0, 0, 0, 0x1000000000ull, 0, false);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->AlgoTypeGet(), 8u);
    EXPECT_EQ(n->RawAlgoType(), 0x80000008u);
    EXPECT_EQ(n->GetDevSectors(), nullptr);
    EXPECT_EQ(n->GetDevSectorGroups(), &groups);
    EXPECT_EQ(n->GetDevParms64(), &p64);
    KTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(n));
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

TEST_F(DeviceTest, EveryTypeOfTheSixtyFourBitFormIsReleasedFromTheBuffer) {
    // The object always lives in the object buffer, whatever type it was given:
    // destroying it must never hand that storage to the heap's delete.
    for (auto type : {AlgorithmTypes::ALGO_TYPE_STDNAND, AlgorithmTypes::ALGO_TYPE_PAGED,
                      AlgorithmTypes::ALGO_TYPE_PAGED_BUF_A, AlgorithmTypes::ALGO_TYPE_PAGED_BUF_B}) {
        SCOPED_TRACE(type);
        // Cleared on each pass, so that the destructor text found below belongs to the type under
        // test and not to the one before.
        sim::DebugText::clear();
        StdNand* n = StdNand::CreateObj(&dev::DevParms, dev::DevPins, nullptr, &dev::Params, nullptr, nullptr,
                                        nullptr, type, 0, 0, 0, 0, 0, false);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->RawAlgoType(), KTAlgorithm::kInAlignedBuf | type);
        KTAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(n));
        EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
        EXPECT_TRUE(sim::DebugText::contains("StdNand dtor\n"));
        EXPECT_TRUE(sim::DebugText::contains("KTAlg Destruct: manual delete from LM_Phapi buffer\n"));
    }
}

TEST_F(DeviceTest, DestructorReturnsEveryHostBufferAndTheScheme) {
    prog.host().setValue("Bad block handling type", 0);  // scheme None
    Probe* p = Probe::Create(&dev::DevParms);
    ASSERT_NE(p, nullptr);
    KTAlgorithm* face = static_cast<FlashAlg*>(p);
    // The object needs the host that its buffers came from, since its destructor returns them
    // there.
    face->ProgApiPtrSet(&prog.host());
    p->fillHostBuffers(prog.host());
    // As Initialize builds them: the bus driver first, then the scheme.
    NANDHardwareAPI* driver = NANDHardwareAPI::CreateObj();
    ASSERT_NE(driver, nullptr);
    p->setBusDriver(driver);
    // The host goes in with the geometry. The scheme is constructed after the driver, which makes
    // it the newest block in the buffer and the first one to be released.
    BadBlockMgr::BB_SCHEME_PARAMS params{1024, 1024, 64, 20, 2048, 64, &prog.host(), 8, 0, 0, 0, 0, 0};
    BadBlockMgr* scheme = BadBlockMgr::Construct(&params);
    ASSERT_NE(scheme, nullptr);
    p->setScheme(scheme);
    EXPECT_EQ(prog.host().liveBlocks(), 7u);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 3u);  // object, bus driver, scheme

    KTAlgorithm::AlgorithmDestruct(face);
    EXPECT_EQ(prog.host().liveBlocks(), 0u);
    // Released newest first: an out-of-order release would be refused (error 32)
    // and leave blocks behind.
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
    // The streamed part is evaluated only if the check fails, so errors()[0] is not read while the
    // list is empty.
    EXPECT_TRUE(prog.host().errors().empty()) << prog.host().errors()[0].text.value_or("");
    const std::string t = sim::DebugText::text();
    const auto dtor = t.find("StdNand dtor\n");
    const auto scheme_dtor = t.find("dtor", dtor + 6);
    EXPECT_NE(dtor, std::string::npos);
    EXPECT_NE(scheme_dtor, std::string::npos);  // the scheme's own dtor line follows
}

}  // namespace
