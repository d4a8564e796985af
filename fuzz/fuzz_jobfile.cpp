// The job-file parser on any text: it answers a job or a JobError, never a
// crash, another exception or an out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Job.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)nandprog::parseJobText(text, "/fuzz/jobs/fuzz.job");
    } catch (const nandprog::JobError&) {
    }
    return 0;
}
