#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "ModuleLoader.h"
#include "SimProgrammer.h"
#include "StdNand.h"
#include "lm_alg.h"
#include "ose/DebugText.h"
#include "ose/OseSim.h"

namespace {

class LmAlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        LmAlgTestReset();
        sim::DebugText::clear();
    }
    void TearDown() override {
        loader.shutdown();
        LmAlgTestReset();
    }
    ose::SIGNAL* signal(ose::SIGSELECT no, std::size_t size) { return ose::alloc(static_cast<ose::OSADDRESS>(size), no); }
    void send3() {
        ose::SIGNAL* s = signal(LM_ALG_SIG_LINK, sizeof(LmAlgLinkRequest));
        reinterpret_cast<LmAlgLinkRequest*>(s)->progApi_p = &prog.host();
        ose::send(&s, loader.modulePid());
    }
    void send(ose::SIGSELECT no) {
        ose::SIGNAL* s = signal(no, sizeof(LmAlgUnlink));
        ose::send(&s, loader.modulePid());
    }
    ose::SIGNAL* reply() { return ose::receive_w_tmo(5000, ose::kAnySig); }

    sim::SimProgrammer prog;
    tools::ModuleLoader loader{prog.host()};
};

TEST_F(LmAlgTest, LinkAnswersTheFlashAlgFaceAfterTheHostIsSet) {
    loader.load();
    const auto rec = ose::sim::findProcess("lm_alg_main");
    EXPECT_EQ(rec.priority, 13u);
    EXPECT_EQ(rec.stackSize, 4000u);
    EXPECT_EQ(rec.type, ose::OS_PRI_PROC);
    const auto main = ose::sim::findProcess("5A4E3101");
    EXPECT_EQ(main.priority, 20u);
    EXPECT_EQ(main.stackSize, 0x1000u);

    KTAlgorithm* alg = loader.link();
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(loader.lastReplySize(), sizeof(LmAlgLinkReply));
    EXPECT_EQ(alg->AlgoTypeGet(), 5u);
    StdNand* nand = static_cast<StdNand*>(FlashAlg64::FromFace(alg));
    // The reply came after ProgApiPtrSet had returned: the object holds the host.
    EXPECT_EQ(nand->HostGet(), &prog.host());
    EXPECT_EQ(LM_Phapi::HostGet(), &prog.host());
    EXPECT_EQ(sim::DebugText::lines(),
              (std::vector<std::string>{"KTAlgorithm Constructed", "StdNand CtorInit",
                                        "LmAlgInit():  Received ptr to ProgAPI",
                                        "LmAlgInit():  Sent ptr to KTAlgorithm."}));
    EXPECT_TRUE(loader.unlink());
    EXPECT_EQ(loader.lastReplySize(), sizeof(LmAlgUnlink));
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
    EXPECT_TRUE(sim::DebugText::contains("StdNand dtor\n"));
}

TEST_F(LmAlgTest, SignalFourBeforeThreeWaitsThenDestroys) {
    loader.load();
    send(LM_ALG_SIG_UNLINK);
    ASSERT_TRUE(ose::sim::waitUntilBlocked(loader.modulePid()));
    EXPECT_EQ(ose::sim::queued(loader.modulePid()), std::vector<ose::SIGSELECT>{4});
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
    send3();
    ose::SIGNAL* r = reply();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sigNo, 3u);
    ose::free_buf(&r);
    r = reply();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sigNo, 4u);
    ose::free_buf(&r);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

TEST_F(LmAlgTest, SecondSignalFourAndUnknownSignalsChangeNothing) {
    loader.load();
    ASSERT_NE(loader.link(), nullptr);
    send(9);  // unknown: a message and no reply
    ASSERT_TRUE(loader.unlink());
    EXPECT_TRUE(sim::DebugText::contains("LmAlgInit(): Received unknown signal\n"));
    sim::DebugText::clear();
    ASSERT_TRUE(loader.unlink());  // answered, nothing destroyed
    EXPECT_FALSE(sim::DebugText::contains("StdNand dtor"));
    send3();  // a second signal 3 is never served
    ASSERT_TRUE(loader.unlink());
    EXPECT_TRUE(sim::DebugText::contains("LmAlgInit(): Received unknown signal\n"));
    EXPECT_EQ(ose::receive_w_tmo(0, ose::kAnySig), nullptr);
}

TEST_F(LmAlgTest, FailedBuildStillAnswersSignalFour) {
    // Fill the object buffer so that the algorithm object finds no room.
    void* all = LM_Phapi::AlignedBufGet(LM_Phapi::kHeapBytes);
    ASSERT_NE(all, nullptr);
    loader.load();
    send3();  // not awaited: stays queued, later answered by nobody
    send(LM_ALG_SIG_UNLINK);
    ose::SIGNAL* r = reply();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sigNo, 4u);
    ose::free_buf(&r);
    EXPECT_TRUE(sim::DebugText::contains("LmAlgInit():  Unable to create algorithm.\n"));
    EXPECT_TRUE(sim::DebugText::contains("unable to alloc"));
    EXPECT_TRUE(sim::DebugText::contains("LmAlgInit(): Received unknown signal\n"));  // the signal 3
    LM_Phapi::AlignedBufFree(all);
}

}  // namespace
