// OTP area operations on a device whose record has an OTP area (built here: this
// build's device has none): two OTP pages, a whole page and a part page at a
// column, with their data in two sectors after the array's blocks.
#include <gtest/gtest.h>

#include "test_ops_rig.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Op = AlgorithmTypes::DEV_OP_E;

constexpr std::uint32_t kWholeWords = 2112, kPartWords = 512, kPartColumn = 16;

/// The record's form and the device's address cycles that go with its ALE style.
struct OtpForm {
    const char* name;
    std::uint32_t aleStyle;
    unsigned columnCycles, rowCycles;
    bool confirms;  // read and program confirm commands; else the device reads at the last address cycle
                    // and programs each word as it arrives
};

constexpr OtpForm kStyle2{"Style2", 2, 2, 2, true};

/// The OTP sectors follow the device's `blocks` block sectors.
class OtpRig : public ops::OpsRig {
public:
    explicit OtpRig(const OtpForm& f = kStyle2, std::uint32_t blocks = 1024)
        : ops::OpsRig(MakeOptions(f, blocks)), otpSector(blocks) {
        params.AleStyle = f.aleStyle;
        params.DevBlocks = params.ImgBlocks = blocks;
        parms.ProgTimeout = 100000;  // polls enough for the slow OTP program below
        sectors.assign(SPA_34MS01G200_FBGA63::DevSectors, SPA_34MS01G200_FBGA63::DevSectors + blocks);
        const std::uint32_t base = blocks * ops::kBlockBytes;
        sectors.push_back({base, base + kWholeWords - 1});
        sectors.push_back({base + kWholeWords, base + kWholeWords + kPartWords - 1});
        parms.NumSectors = static_cast<std::uint32_t>(sectors.size());
        entries[0] = {otpSector, 0, 0, 0};
        entries[1] = {otpSector + 1, 0, 1, kPartColumn};
        otp.EntryCount = 2;
        otp.EntryCmdCount = 2;
        otp.EntryCmds[0] = 0xA5;
        otp.EntryCmds[1] = 0x5A;
        otp.Flags = f.confirms ? 0x3 : 0x0;
        otp.ReadConfirmCmd = 0x30;
        otp.ProgConfirmCmd = 0x10;
        otp.Entries = entries;
        data = Bytes(kWholeWords + kPartWords);
        std::mt19937 rng(77);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    }

    rig::Nand& start() {
        nand = std::make_unique<rig::Nand>(&parms, SPA_34MS01G200_FBGA63::DevPins, sectors.data(), &params, &otp, 0u,
                                           0u, 0u, 0u, 0u, false);
        nand->ProgApiPtrSet(&host());
        nand->Initialize();
        nand->PowerUp();
        return *nand;
    }
    /// A window over both OTP sectors of `bytes`, or over the second only.
    ImagePageInfo otpWindow(Bytes& bytes, bool secondOnly = false) {
        ImagePageInfo w{};
        const std::uint32_t first = otpSector + (secondOnly ? 1 : 0), count = secondOnly ? 1 : 2;
        const std::size_t skip = secondOnly ? kWholeWords : 0;
        w.beg_data_p = bytes.data() + skip;
        w.end_data_p = bytes.data() + bytes.size() - 1;
        w.setBegAddr(sectors[first].StartAddr);
        w.beg_sector = first;
        w.num_sectors = count;
        w.data_source = 1;
        return w;
    }
    /// A window over every sector from block 0 on.
    ImagePageInfo jobWindow(Bytes& bytes) {
        ImagePageInfo w{};
        w.beg_data_p = bytes.data();
        w.end_data_p = bytes.data() + bytes.size() - 1;
        w.setBegAddr(0);
        w.num_sectors = otpSector + 2;
        w.data_source = 1;
        return w;
    }
    /// What OTP page 1 holds once programmed from `bytes`.
    static Bytes partPage(const Bytes& bytes) {
        Bytes page(kWholeWords, 0xFF);
        std::copy(bytes.begin() + kWholeWords, bytes.end(), page.begin() + kPartColumn);
        return page;
    }

    const std::uint32_t otpSector;  ///< the first OTP sector
    std::vector<DEVSECTORS> sectors;
    NAND_OTP_Entry entries[2]{};
    NAND_OTP_Info otp{};
    Bytes data;

private:
    static sim::SimProgrammer::Options MakeOptions(const OtpForm& f, std::uint32_t blocks) {
        sim::SimProgrammer::Options opt;
        opt.nand.geometry.blocks = blocks;
        opt.nand.geometry.columnCycles = f.columnCycles;
        opt.nand.geometry.rowCycles = f.rowCycles;
        opt.nand.otp.entryCommands = {0xA5, 0x5A};
        opt.nand.otp.hasReadConfirm = f.confirms;
        opt.nand.otp.hasProgramConfirm = f.confirms;
        // Slower than the engine's fixed delay after the confirm: only a wait for
        // ready keeps the next reset from cutting the program short.
        opt.nand.timing.tPROG = 10'000'000;
        return opt;
    }
};

/// Address cycles that follow the first latch of `cmd` in the trace.
std::size_t addressCyclesAfter(const rig::Trace& trace, std::uint8_t cmd) {
    bool seen = false;
    std::size_t n = 0;
    for (const auto& e : trace) {
        if (e.kind == sim::FpgaTraceEntry::Command) {
            if (seen) return n;
            seen = e.portValue == cmd;
        } else if (seen && e.kind == sim::FpgaTraceEntry::Address) {
            ++n;
        }
    }
    return n;
}

class OtpForms : public ::testing::TestWithParam<OtpForm> {};

// Blank check, program, verify and read of both pages on four sockets; the
// address cycles follow the record's ALE style; each program ran to its end
// (no reset aborted one) and the array is untouched.
TEST_P(OtpForms, ProgramVerifyReadAndBlankCheck) {
    const OtpForm f = GetParam();
    OtpRig r(f);
    auto& n = r.start();
    EXPECT_EQ(n.BlankCheckOTP(), 0);
    r.traceOn();
    auto w = r.otpWindow(r.data);
    EXPECT_EQ(n.ProgramOTP(w), 0);
    EXPECT_EQ(addressCyclesAfter(r.fpga.trace(), 0x80), f.columnCycles + f.rowCycles);
    EXPECT_EQ(n.VerifyOTP(w), 0);
    Bytes back(r.data.size(), 0x00);
    auto rw = r.otpWindow(back);
    EXPECT_EQ(n.ReadOTP(rw), 0);
    EXPECT_EQ(back, r.data);
    EXPECT_TRUE(r.host().failReports().empty());
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.d(s).otpPageBytes(0, 0), Bytes(r.data.begin(), r.data.begin() + kWholeWords));
        EXPECT_EQ(r.d(s).otpPageBytes(0, 1), OtpRig::partPage(r.data));
        EXPECT_EQ(r.d(s).counters().otpPrograms, 2u);
        EXPECT_EQ(r.d(s).counters().aborts, 0u);
        EXPECT_TRUE(r.d(s).pageErased(0, 0));
    }
    // Programmed pages are not blank: the first non-erased word of page 0 is reported.
    r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
    EXPECT_EQ(n.BlankCheckOTP(), 3);
    const auto rep = r.reports(AlgorithmTypes::BLANKCHECK);
    ASSERT_EQ(rep.size(), 1u);
    std::uint32_t first = 0;
    while (r.data[first] == 0xFF) ++first;
    EXPECT_EQ(rep[0].address, first);
    EXPECT_EQ(rep[0].mask, 0xF);
}

INSTANTIATE_TEST_SUITE_P(Records, OtpForms,
                         ::testing::Values(OtpForm{"Style0", 0, 1, 2, true}, OtpForm{"Style2", 2, 2, 2, true},
                                           OtpForm{"Style3", 3, 2, 3, true},
                                           OtpForm{"Style2NoConfirms", 2, 2, 2, false}),
                         [](const ::testing::TestParamInfo<OtpForm>& p) { return std::string(p.param.name); });

// BlankCheck ends with the OTP pages, and leaves the devices out of OTP mode.
TEST(Otp, BlankCheckEndsWithTheOtpPages) {
    OtpRig r;
    auto& n = r.start();
    EXPECT_EQ(n.BlankCheck(), 0);
    for (int s = 0; s < 4; ++s) EXPECT_FALSE(r.d(s).inOtpMode());
    auto w = r.otpWindow(r.data, true);
    EXPECT_EQ(n.ProgramOTP(w), 0);
    r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
    EXPECT_EQ(n.BlankCheck(), 3);
    const auto rep = r.reports(AlgorithmTypes::BLANKCHECK);
    ASSERT_EQ(rep.size(), 1u);
    std::uint32_t first = 0;
    while (r.data[kWholeWords + first] == 0xFF) ++first;
    EXPECT_EQ(rep[0].address, (1u | 0u) + kPartColumn + first);  // block 0 page 1, at the column
}

// A job on a small device (16 blocks, the scheme placing 4) whose window runs on
// into the OTP sectors after the blocks: the OTP data there is the OTP pages', not
// image data past the scheme's blocks; blocks and OTP pages are programmed,
// verified and read back.
TEST(Otp, AJobWhoseWindowRunsIntoTheOtpSectors) {
    OtpRig r(kStyle2, 16);
    r.params.ImgBlocks = 4;
    r.params.BlkBadMax = 2;
    Bytes job(16 * ops::kBlockBytes, 0xFF);
    const Bytes blocks = ops::makeImage(4, 41);
    std::copy(blocks.begin(), blocks.end(), job.begin());
    job.insert(job.end(), r.data.begin(), r.data.end());
    auto w = r.jobWindow(job);
    auto& n = r.start();
    EXPECT_EQ(n.BlankCheck(), 0);
    EXPECT_EQ(n.Program(w), 0);
    EXPECT_EQ(n.Verify(w), 0);
    Bytes back(job.size(), 0x00);
    auto bw = r.jobWindow(back);
    EXPECT_EQ(n.Read(bw), 0);
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), back.begin()));
    EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), back.end() - static_cast<std::ptrdiff_t>(r.data.size())));
    EXPECT_TRUE(r.errors().empty());
    EXPECT_TRUE(r.host().failReports().empty());
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.d(s).pageBytes(3, 63), ops::imagePage(blocks, 3, 63));
        EXPECT_EQ(r.d(s).otpPageBytes(0, 1), OtpRig::partPage(r.data));
        EXPECT_FALSE(r.d(s).inOtpMode());
    }
}

// A call touches only the entries whose sector lies in its window and is selected.
TEST(Otp, EntriesOutsideTheWindowOrDeselectedAreLeftAlone) {
    for (const bool deselect : {false, true}) {
        SCOPED_TRACE(deselect ? "sector 1024 deselected" : "window from sector 1025");
        OtpRig r;
        auto& n = r.start();
        if (deselect) r.host().select(1, r.otpSector, false);
        auto w = r.otpWindow(r.data, !deselect);
        EXPECT_EQ(n.ProgramOTP(w), 0);
        EXPECT_EQ(n.VerifyOTP(w), 0);
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(r.d(s).otpPageBytes(0, 0), Bytes(kWholeWords, 0xFF));
            EXPECT_EQ(r.d(s).otpPageBytes(0, 1), OtpRig::partPage(r.data));
        }
        EXPECT_TRUE(r.host().failReports().empty());
    }
}

// "Force OTP Blank Check" blank-checks the entries whose sectors the host deselected.
TEST(Otp, ForceBlankCheckExaminesDeselectedEntries) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        OtpRig r;
        r.host().setValue("Force OTP Blank Check", force ? 1 : 0);
        auto& n = r.start();
        auto w = r.otpWindow(r.data);
        EXPECT_EQ(n.ProgramOTP(w), 0);
        r.host().select(1, r.otpSector, false);
        r.host().select(1, r.otpSector + 1, false);
        r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
        EXPECT_EQ(n.BlankCheckOTP(), force ? 3 : 0);
        EXPECT_EQ(r.reports(AlgorithmTypes::BLANKCHECK).empty(), !force);
    }
}

// An OTP page programs once: the device refuses a second program and shows fail;
// the engine reports it (and stops when the host says so), the page keeps its first
// data, and a verify against the second data fails.
TEST(Otp, ASecondProgramOfAPageFailsAsTheDeviceRefusesIt) {
    for (const bool confirms : {true, false}) {
        SCOPED_TRACE(confirms ? "confirm commands" : "word programming");
        OtpRig r({"", 2, 2, 2, confirms});
        auto& n = r.start();
        auto w = r.otpWindow(r.data);
        EXPECT_EQ(n.ProgramOTP(w), 0);
        Bytes other(r.data.size(), 0x00);
        auto ow = r.otpWindow(other);
        r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
        EXPECT_EQ(n.ProgramOTP(ow), 6);
        const auto rep = r.reports(AlgorithmTypes::PROGRAM);
        ASSERT_EQ(rep.size(), 1u);
        EXPECT_EQ(rep[0].mask, 0xF);
        EXPECT_EQ(rep[0].address, 0u);  // block 0, page 0, column 0
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(r.d(s).otpPageBytes(0, 0), Bytes(r.data.begin(), r.data.begin() + kWholeWords));
            EXPECT_EQ(r.d(s).counters().otpRefused, 1u);
        }
        EXPECT_EQ(n.VerifyOTP(ow), 11);
        EXPECT_EQ(n.VerifyOTP(w), 0);
    }
}

// A record whose OTP page does not fit the device (its sector larger than a page
// at its column) is refused with 40: nothing is sent to the device.
TEST(Otp, AnEntryThatDoesNotFitTheDeviceIsRefused) {
    OtpRig r;
    r.entries[1].Column = kWholeWords - kPartWords + 1;
    auto& n = r.start();
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    auto w = r.otpWindow(r.data);
    EXPECT_EQ(n.ProgramOTP(w), 6);
    EXPECT_TRUE(r.raised(40, "does not fit"));
    for (int s = 0; s < 4; ++s) EXPECT_EQ(r.d(s).otpPageBytes(0, 1), Bytes(kWholeWords, 0xFF));
}

}  // namespace
