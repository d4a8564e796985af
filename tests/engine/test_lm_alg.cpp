/*
 * Drives the load module from outside, as its host would: signal 3 links a host and is answered
 * with the algorithm, signal 4 destroys the algorithm and is answered too. The tests vary the
 * order and repetition of these signals, a failed build and an error during the link, and read the
 * results from replies, debug text and the aligned buffer's block count. A second group compares
 * the configuration and signature blocks byte by byte, in memory and as sections of the running
 * ELF program. Module state is global, so the signal tests reset it before and after they run.
 */
#include <gtest/gtest.h>

#include <cstring>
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
        // The loader is shut down before the reset, so the state is not cleared under a module
        // that is still in use.
        loader.shutdown();
        LmAlgTestReset();
    }
    ose::SIGNAL* signal(ose::SIGSELECT no, std::size_t size) { return ose::alloc(static_cast<ose::OSADDRESS>(size), no); }
    // Sends the link request without waiting for its answer, unlike loader.link(), so a test can
    // choose what is queued when. Sending hands the signal buffer to the receiver, which is why
    // nothing is freed here.
    void send3() {
        ose::SIGNAL* s = signal(LM_ALG_SIG_LINK, sizeof(LmAlgLinkRequest));
        reinterpret_cast<LmAlgLinkRequest*>(s)->progApi_p = &prog.host();
        ose::send(&s, loader.modulePid());
    }
    void send(ose::SIGSELECT no) {
        ose::SIGNAL* s = signal(no, sizeof(LmAlgUnlink));
        ose::send(&s, loader.modulePid());
    }
    // Waits up to 5 seconds for any signal and gives null on timeout. A signal that does arrive
    // belongs to the caller, who must free it.
    ose::SIGNAL* reply() { return ose::receive_w_tmo(5000, ose::kAnySig); }

    sim::SimProgrammer prog;
    // Declared after prog because it is built from prog's host; members are destroyed in reverse
    // order, so the loader also goes first.
    tools::ModuleLoader loader{prog.host()};
};

TEST_F(LmAlgTest, LinkAnswersTheFlashAlgFaceAfterTheHostIsSet) {
    loader.load();
    const auto rec = ose::sim::findProcess("lm_alg_main");
    EXPECT_EQ(rec.priority, 13u);
    EXPECT_EQ(rec.stackSize, 4000u);
    EXPECT_EQ(rec.type, ose::OS_PRI_PROC);
    // The name, priority 20 and stack of 0x1000 are the values set by the text in the
    // configuration block, tested further down.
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
    // The whole list is compared, so the order counts: the object is constructed before the host
    // pointer arrives, and the reply is sent last.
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
    // Waiting until the module blocks makes the queue stable; looked at earlier, the signal could
    // be there simply because the module had not run yet.
    ASSERT_TRUE(ose::sim::waitUntilBlocked(loader.modulePid()));
    // The module is waiting for signal 3 alone, so the early signal 4 stays in its queue instead
    // of being answered or lost.
    EXPECT_EQ(ose::sim::queued(loader.modulePid()), std::vector<ose::SIGSELECT>{4});
    // The algorithm object already exists before any link, which accounts for the one block in
    // use.
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
    send3();
    // The link is answered first although its signal was sent second; the waiting signal 4 is
    // served right after it and destroys the object.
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
    // Signals are taken in order once the link is made, so the answer to this unlink shows that
    // signal 9 has already been dealt with.
    ASSERT_TRUE(loader.unlink());
    EXPECT_TRUE(sim::DebugText::contains("LmAlgInit(): Received unknown signal\n"));
    // The first unlink has printed the destructor line; it has to be cleared or the search after
    // the second unlink would find it.
    sim::DebugText::clear();
    ASSERT_TRUE(loader.unlink());  // answered, nothing destroyed
    EXPECT_FALSE(sim::DebugText::contains("StdNand dtor"));
    send3();  // a second signal 3 is never served
    ASSERT_TRUE(loader.unlink());
    EXPECT_TRUE(sim::DebugText::contains("LmAlgInit(): Received unknown signal\n"));
    // No waiting is needed: the unlink sent after the second signal 3 has been answered, so a
    // reply to that signal would have arrived by now.
    EXPECT_EQ(ose::receive_w_tmo(0, ose::kAnySig), nullptr);
}

TEST_F(LmAlgTest, FailedBuildStillAnswersSignalFour) {
    // Fill the object buffer so that the algorithm object finds no room.
    void* all = LM_Phapi::AlignedBufGet(LM_Phapi::kHeapBytes);
    ASSERT_NE(all, nullptr);
    // The buffer has to be full before the load, because the module builds its object at start and
    // not at the first link.
    loader.load();
    send3();  // not awaited: stays queued, later answered by nobody
    send(LM_ALG_SIG_UNLINK);
    // The first reply to arrive is for signal 4, although signal 3 was queued ahead of it. A host
    // can therefore still unlink a module whose build failed.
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

#include <regex>

namespace {

// Puts the value together byte by byte, most significant first, so the result does not depend on
// the byte order of the machine running the test.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
// Tests the half-open range from b up to but not including e; an empty range counts as zero.
bool allZero(const std::uint8_t* b, const std::uint8_t* e) {
    for (; b != e; ++b)
        if (*b != 0) return false;
    return true;
}

TEST(SectionImages, ConfigurationBlockByteForByte) {
    const auto& b = OseLmConfigBlock;
    // A header of 0x44 bytes followed by a text area of 0x1000, the size stored at offset 4.
    ASSERT_EQ(b.size(), 0x1044u);
    EXPECT_EQ(be32(&b[0x00]), 0x2BAD4ADAu);
    EXPECT_EQ(be32(&b[0x04]), 0x1000u);
    EXPECT_EQ(be32(&b[0x08]), 270u);
    EXPECT_TRUE(allZero(&b[0x0C], &b[0x24]));  // zero, the block's own address (set at load), zero
    const std::string name(reinterpret_cast<const char*>(&b[0x24]), 32);
    // The name field is 32 bytes, 15 characters and 17 zeros, and ends at 0x44 where the text
    // begins.
    EXPECT_EQ(name, std::string("OSE load module") + std::string(17, '\0'));
    const std::string text(reinterpret_cast<const char*>(&b[0x44]), 270);
    EXPECT_EQ(text,
              "OSE_LM_IDENTITY=5A4E3101\n"
              "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
              "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
              "OSE_LM_POOL_SIZE=0x8000\n"
              "OSE_LM_SUPERVISOR_MODE=YES\n"
              "OSE_LM_MAIN_NAME=5A4E3101\n"
              "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
              "OSE_LM_MAIN_PRIORITY=20\n");
    // From the end of the 270 text bytes to the end of the area there is only zero padding.
    EXPECT_TRUE(allZero(&b[0x44 + 270], b.data() + b.size()));
    // What the loader takes from it.
    const auto cfg = tools::ParseLmConfigBlock(b.data(), b.size());
    // The main process carries the module's identity as its name, so the two keys have to be
    // changed together.
    EXPECT_EQ(cfg.mainName, cfg.keys.at("OSE_LM_IDENTITY"));
    EXPECT_EQ(cfg.mainStackSize, 0x1000u);
    EXPECT_EQ(cfg.mainPriority, 20u);
    EXPECT_TRUE(std::regex_match(cfg.mainName, std::regex("[0-9A-F]{8}")));
}

TEST(SectionImages, SignatureBlockByteForByte) {
    const auto& b = AlgSignatureBlock;
    // A 40-byte maker field followed by 1012 bytes of text and padding.
    ASSERT_EQ(b.size(), 1052u);
    const std::string maker(reinterpret_cast<const char*>(&b[0]), 40);
    EXPECT_EQ(maker, std::string("Velmora Corporation Algorithm") + std::string(11, '\0'));
    const std::string rest(reinterpret_cast<const char*>(&b[40]), b.size() - 40);
    // The text runs up to the first zero byte; the rest has to be zero through to the end of the
    // block.
    const std::string text = rest.substr(0, rest.find('\0'));
    EXPECT_TRUE(allZero(&b[40 + text.size()], b.data() + b.size()));
    EXPECT_NE(text.back(), '\n');  // the last line has no line feed
    std::vector<std::pair<std::string, std::string>> kv;
    std::size_t pos = 0;
    // Because the last line has no line feed, it ends at the text's size and the next position is
    // one past that, which stops the loop. A trailing line feed would add an empty sixth pair.
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(pos, nl - pos);
        // Splits at the first equals sign, so a value may itself contain one.
        kv.emplace_back(line.substr(0, line.find('=')), line.substr(line.find('=') + 1));
        pos = nl + 1;
    }
    ASSERT_EQ(kv.size(), 5u);
    EXPECT_EQ(kv[0], std::make_pair(std::string("OS"), std::string("OSE 4.3.1")));
    EXPECT_EQ(kv[1].first, "Compiler");
    // The compiler's version string is joined to the literal at compile time, so the test and the
    // block have to be built with the same compiler.
    EXPECT_EQ(kv[1].second, "gcc" __VERSION__);
    EXPECT_EQ(kv[2].first, "Builddate");
    // The day may start with a space, as in the form __DATE__ produces for days below 10.
    EXPECT_TRUE(std::regex_match(kv[2].second, std::regex("[A-Z][a-z]{2} [0-9 ][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << kv[2].second;
    EXPECT_EQ(kv[3], std::make_pair(std::string("Encryption"), std::string("1")));
    EXPECT_EQ(kv[4].first, "Signature");
    // Only the form is tested, 58 upper-case hexadecimal digits, not the value.
    EXPECT_TRUE(std::regex_match(kv[4].second, std::regex("[0-9A-F]{58}")));
}

TEST(SectionImages, LoaderRefusesAMalformedBlock) {
    auto b = OseLmConfigBlock;
    b[0] ^= 0xFF;
    EXPECT_THROW(tools::ParseLmConfigBlock(b.data(), b.size()), tools::LoaderError);
    // Restores the whole block first, so the next refusal is caused by the length alone.
    b = OseLmConfigBlock;
    // Together with the next line this makes the big-endian length 0x000020FF, or 8447 bytes,
    // against an area of 4096.
    b[0x0B] = 0xFF;  // text longer than its area
    b[0x0A] = 0x20;
    EXPECT_THROW(tools::ParseLmConfigBlock(b.data(), b.size()), tools::LoaderError);
    // The contents are intact here, but 16 bytes cannot even hold the 0x44-byte header.
    EXPECT_THROW(tools::ParseLmConfigBlock(b.data(), 16), tools::LoaderError);
}

}  // namespace

#include <elf.h>

#include <fstream>
#include <iterator>

namespace {

// The two blocks are sections of their own in the linked program, so that the
// loader and the host find them by name.
TEST(SectionImages, EachBlockIsASectionOfItsOwn) {
    // Linux offers the running program's own file under this path, so the test reads the sections
    // as they were linked.
    std::ifstream f("/proc/self/exe", std::ios::binary);
    ASSERT_TRUE(f.good());
    const std::vector<char> elf((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(elf.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr eh;
    // Copied out rather than cast, since the bytes in the vector need not be aligned for the ELF
    // structures.
    std::memcpy(&eh, elf.data(), sizeof eh);
    ASSERT_EQ(eh.e_ident[EI_CLASS], ELFCLASS64);
    // Reads header number i from the section table, using the entry size the file itself states.
    auto section = [&](std::size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, elf.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        return sh;
    };
    // The section that holds the names; each header stores only an offset into it.
    const Elf64_Shdr names = section(eh.e_shstrndx);
    // Returns a copy of the named section's bytes, or an empty vector if there is none, which then
    // fails the comparison with the block.
    auto find = [&](const std::string& name) -> std::vector<std::uint8_t> {
        for (std::size_t i = 0; i < eh.e_shnum; ++i) {
            const Elf64_Shdr sh = section(i);
            if (name == elf.data() + names.sh_offset + sh.sh_name) {
                const auto* p = reinterpret_cast<const std::uint8_t*>(elf.data() + sh.sh_offset);
                return std::vector<std::uint8_t>(p, p + sh.sh_size);
            }
        }
        return {};
    };
    const auto conf = find(".ose_lm_conf");
    const auto sig = find(".alg_signature");
    EXPECT_EQ(conf, std::vector<std::uint8_t>(OseLmConfigBlock.begin(), OseLmConfigBlock.end()));
    EXPECT_EQ(sig, std::vector<std::uint8_t>(AlgSignatureBlock.begin(), AlgSignatureBlock.end()));
}

}  // namespace

namespace {

// An error raised while the host is being set must not cost the host its reply. Error 37 is
// recorded without being thrown, the link still delivers an algorithm, and the unlink afterwards
// works as usual.
TEST(LmAlgLink, ErrorsDuringTheLinkAreRecordedAndTheLinkCompletes) {
    LmAlgTestReset();
    sim::DebugText::clear();
    sim::SimProgrammer::Options o;
    o.boardType = 0;  // the board detection fails while the host link is made
    sim::SimProgrammer prog(o);
    {
        // Lives in an inner scope so that the loader is gone before the aligned buffer is counted
        // and the module state reset.
        tools::ModuleLoader loader(prog.host());
        KTAlgorithm* alg = loader.link();
        ASSERT_NE(alg, nullptr);
        const auto e = prog.host().errors();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].code, 37u);
        EXPECT_EQ(e[0].text.value_or(""), "unable to determine Controller Board type");
        EXPECT_FALSE(e[0].thrown);
        EXPECT_TRUE(loader.unlink());
    }
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
    LmAlgTestReset();
}

}  // namespace
