// A fresh simulated host for each input of a scheme fuzz target, on the scheme
// bench's programmer (its bus installed once for the process): the settings,
// the event log, the debug texts, the errors, the host memory and the record
// of host calls start empty with every input and are gone after it, so that memory stays
// flat however many inputs run. The host's errors are returned (an input that
// raises one goes on, as a host that returns would), with no leak check.
#pragma once

#include "BBMgrPlatform.h"
#include "SchemeBench.h"

namespace fuzzsupport {

class FuzzHost : public bench::BenchHost {
public:
    FuzzHost() {
        setErrorMode(sim::SimHost::ErrorMode::Return);
        setLeakCheck(false);
        // The debug texts of the input before are of no use to this one.
        bbmgr_platform::RecentDebugWritesClear();
    }
};

}  // namespace fuzzsupport
