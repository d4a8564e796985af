// The progress line of a running operation on the standard error stream, as
// flash_erase shows one: the operation, the percent of its blocks done, the
// sockets running and failed so far. Shown once the job has run for a second.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "NandDevice.h"
#include "Report.h"

namespace sim {
class SimHost;
}

namespace nandprog {

class Progress {
public:
    /// The devices by socket (null: none), the job's outcome so far and the host
    /// whose active sockets show which ones run.
    Progress(const std::array<sim::NandDevice*, 4>& devices, const JobOutcome& out, sim::SimHost& host,
             std::chrono::steady_clock::time_point jobStart);

    /// An operation begins on `sockets` (bit i = socket i), going over `blocks` blocks.
    void begin(const std::string& op, std::uint32_t blocks, std::uint8_t sockets);
    /// Show the line (at most every 100 ms); `last` ends it at 100% once it was shown.
    void show(bool last);

private:
    std::array<sim::NandDevice*, 4> m_dev;
    const JobOutcome& m_out;
    sim::SimHost& m_host;
    std::chrono::steady_clock::time_point m_jobStart;
    std::string m_op;
    std::uint32_t m_blocks = 0;
    int m_socket = -1;           // the socket whose counters measure it
    std::uint8_t m_sockets = 0;  // the sockets it runs on
    sim::NandCounters m_start;
    std::chrono::steady_clock::time_point m_last{};
    bool m_shown = false;
};

}  // namespace nandprog
