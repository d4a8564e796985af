#include "Progress.h"

#include <algorithm>
#include <cstdio>

#include "SimHost.h"

namespace nandprog {

namespace {

// The blocks an operation has done on a device, from its counters since the operation began.
std::uint64_t blocksDone(const std::string& op, const sim::NandCounters& now, const sim::NandCounters& start) {
    if (op == "erase") return now.blockErases - start.blockErases;
    if (op == "program") return (now.pagePrograms - start.pagePrograms) / kDevicePages;
    return (now.pageReads - start.pageReads) / kDevicePages;
}

}  // namespace

Progress::Progress(const std::array<sim::NandDevice*, 4>& devices, const JobOutcome& out, sim::SimHost& host,
                   std::chrono::steady_clock::time_point jobStart)
    : m_dev(devices), m_out(out), m_host(host), m_jobStart(jobStart) {}

void Progress::begin(const std::string& op, std::uint32_t blocks, std::uint8_t sockets) {
    m_op = op;
    m_blocks = blocks;
    m_socket = -1;
    m_sockets = sockets;
    for (unsigned i = 0; i < 4 && m_socket < 0; ++i)
        if (((sockets >> i) & 1) && m_dev[i] != nullptr) m_socket = static_cast<int>(i);
    if (m_socket >= 0) m_start = m_dev[m_socket]->counters();
    m_shown = false;
}

void Progress::show(bool last) {
    if (m_socket < 0 || m_blocks == 0 || m_dev[m_socket] == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && (now - m_jobStart < std::chrono::seconds(1) || now - m_last < std::chrono::milliseconds(100))) return;
    if (last && !m_shown) return;
    m_last = now;
    m_shown = true;
    const std::uint64_t done = std::min<std::uint64_t>(blocksDone(m_op, m_dev[m_socket]->counters(), m_start), m_blocks);
    // Failed: in an earlier operation, or dropped by the engine in this one. A
    // socket this operation leaves out (a read takes one socket at a time) runs on.
    unsigned failed = 0, active = 0;
    const std::uint8_t mask = m_host.activeMask();
    for (unsigned i = 0; i < 4; ++i) {
        if (!m_out.sockets[i].fitted) continue;
        const bool dropped = ((m_sockets >> i) & 1) && !((mask >> i) & 1);
        (!m_out.sockets[i].pass || dropped) ? ++failed : ++active;
    }
    // A read takes one socket at a time: its line names the socket being read.
    const std::string what = m_op == "read" ? m_op + " socket " + std::to_string(m_socket) : m_op;
    std::fprintf(stderr, "\r%-13s %3u%% of %u blocks, sockets: %u running, %u failed%s", what.c_str(),
                 static_cast<unsigned>(last ? 100 : done * 100 / m_blocks), m_blocks, active, failed, last ? "\n" : "");
    std::fflush(stderr);
}

}  // namespace nandprog
