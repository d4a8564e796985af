// The Quick-Lance board's streaming controls on whole jobs: the shipped skip and
// partition examples pass with no hazard as the driver sets the controls, and
// each control set wrongly (a fault between the processor and the FPGA that
// changes what the driver writes) fails the job or shows as a hazard.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "AddressMap.h"
#include "Fpga.h"
#include "Job.h"
#include "Report.h"
#include "Runner.h"

namespace {

namespace f = sim::fpga;
namespace a = sim::addr;

constexpr hw::BusAddr kMsCtrl = a::kStreamRegs + f::kMsCtrl;
constexpr hw::BusAddr kSmCtrl = a::kFpgaBase + f::kSmCtrl;

/// The filter in place for one job.
class FilterGuard {
public:
    explicit FilterGuard(sim::FpgaWriteFilter filter) { sim::setFpgaWriteFilter(std::move(filter)); }
    ~FilterGuard() { sim::setFpgaWriteFilter(nullptr); }
    FilterGuard(const FilterGuard&) = delete;
    FilterGuard& operator=(const FilterGuard&) = delete;
};

/// A filter that changes the writes to one register: clears `clear`, sets `set`.
sim::FpgaWriteFilter atRegister(hw::BusAddr reg, std::uint32_t clear, std::uint32_t set) {
    return [=](hw::BusAddr addr, unsigned, std::uint32_t v) { return addr == reg ? (v & ~clear) | set : v; };
}

/// A filter that changes the control bits of the sequencer's starts (the writes
/// that carry a trigger): clears `clear`, sets `set`.
sim::FpgaWriteFilter startsWith(std::uint32_t clear, std::uint32_t set) {
    return [=](hw::BusAddr addr, unsigned, std::uint32_t v) {
        return addr == kSmCtrl && (v & f::kSmCtrlTriggers) ? (v & ~clear) | set : v;
    };
}

struct Wrong {
    const char* name;
    sim::FpgaWriteFilter filter;  // null: the driver's own settings
    const char* hazard;           // a hazard the job shows; null: the job fails without one
};

TEST(StreamingControls, TheExamplesPassAsTheDriverSetsThemAndFailWithEachWrongSetting) {
    const Wrong cases[] = {
        {"as the driver sets them", nullptr, nullptr},
        {"address wrap off", atRegister(kMsCtrl, f::kMsCtrlWrap, 0), "address wrap off"},
        {"multiplexer left at 0", atRegister(kMsCtrl, f::kMsCtrlMuxMask, 0), "multiplexer away"},
        {"streamed pages from the page buffers", startsWith(0, f::kSmCtrlBufferInput), "start offset names"},
        {"page buffers taken from the stream's page RAM", startsWith(f::kSmCtrlBufferInput, 0), "transfer lengths"},
        {"the second compare form",
         [](hw::BusAddr addr, unsigned, std::uint32_t v) {
             return addr == kSmCtrl && (v & f::kSmCtrlCompare) ? (v & ~f::kSmCtrlCompare) | f::kSmCtrlCompare2 : v;
         },
         nullptr},
        {"transfer lengths of half a page",
         [](hw::BusAddr addr, unsigned, std::uint32_t v) {
             return addr == a::kStreamRegs + f::kQlLenA || addr == a::kStreamRegs + f::kQlLenB ? v / 2 : v;
         },
         "transfer lengths"},
    };
    for (const char* example : {"skip.job", "partitions.job"}) {
        const nandprog::Job job = nandprog::loadJobFile(std::string(NAND_SOURCE_DIR) + "/examples/" + example);
        for (const Wrong& c : cases) {
            SCOPED_TRACE(std::string(example) + ": " + c.name);
            nandprog::Job j = job;
            j.quiet = true;
            std::ostringstream log;
            nandprog::JobOutcome out;
            {
                FilterGuard guard(c.filter);
                out = nandprog::runJob(j, log);
            }
            const std::string summary = nandprog::formatSummary(out);
            EXPECT_EQ(out.path, "Quick-Lance streaming");
            if (c.filter == nullptr) {
                EXPECT_EQ(nandprog::failReason(out), "") << summary;
                EXPECT_TRUE(out.hazards.empty()) << summary;
                continue;
            }
            if (c.hazard == nullptr) {
                EXPECT_NE(nandprog::failReason(out), "") << summary;
                continue;
            }
            bool seen = false;
            for (const std::string& h : out.hazards) seen = seen || h.find(c.hazard) != std::string::npos;
            EXPECT_TRUE(seen) << summary;
        }
    }
}

}  // namespace
