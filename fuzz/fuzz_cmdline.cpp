// The command line on any arguments (the input split at NUL bytes): it answers
// a job or a JobError. A job file named on it is read as its own name's text, so
// that the job-file parser is reached from the command line too and nothing is
// read from the disk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Job.h"

namespace {

nandprog::Job nameAsJobText(const std::string& path) { return nandprog::parseJobText(path, "/fuzz/jobs/arg.job"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    try {
        (void)nandprog::parseCommandLine(args, &nameAsJobText);
    } catch (const nandprog::JobError&) {
    }
    return 0;
}
