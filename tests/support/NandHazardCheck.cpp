// Every test fails on a simulated NAND hazard (a command while busy, a data read
// while busy, ...) or FPGA hazard (a sequencer start while it runs, a write into
// the page buffer in use, ...) unless the part's owner declared that it expects
// hazards.
#include <gtest/gtest.h>

#include "Fpga.h"
#include "NandDevice.h"

namespace {

[[maybe_unused]] const bool g_installed = [] {
    sim::setNandHazardSink([](const sim::NandHazard& h, bool expected) {
        if (!expected) ADD_FAILURE() << "NAND hazard: " << sim::toString(h.kind) << " (" << h.what << ")";
    });
    sim::setFpgaHazardSink([](const std::string& what, bool expected) {
        if (!expected) ADD_FAILURE() << "FPGA hazard: " << what;
    });
    return true;
}();

}  // namespace
