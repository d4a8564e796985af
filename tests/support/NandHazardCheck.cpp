// Every test fails on a simulated NAND hazard (a command while busy, a data read
// while busy, ...) unless the device's owner declared that it expects hazards.
#include <gtest/gtest.h>

#include "NandDevice.h"

namespace {

[[maybe_unused]] const bool g_installed = [] {
    sim::setNandHazardSink([](const sim::NandHazard& h, bool expected) {
        if (!expected) ADD_FAILURE() << "NAND hazard: " << sim::toString(h.kind) << " (" << h.what << ")";
    });
    return true;
}();

}  // namespace
