// One simulated programmer for a scheme fuzz target, built on the first input
// and kept for the process: the bus installed, the host's errors returned (so an
// input that raises one goes on, as a host that returns would), no leak check
// (host memory lives as long as the process), and the host services registered.
#pragma once

#include "LM_Phapi.h"
#include "SimProgrammer.h"

namespace fuzzsupport {

inline sim::SimProgrammer& Programmer() {
    static sim::SimProgrammer* prog = [] {
        auto* p = new sim::SimProgrammer(sim::SimProgrammer::Options{});
        p->bus().install();
        p->host().setErrorMode(sim::SimHost::ErrorMode::Return);
        p->host().setLeakCheck(false);
        LM_Phapi::LMRegisterAPI(&p->host());
        return p;
    }();
    return *prog;
}

}  // namespace fuzzsupport
