// One job on the simulated programmer as the host runs it: the programmer with
// the job's devices in their sockets, the host's database, image and
// selections as the operator set them up, and each host call run and answered
// for (its device time, its data path, the sockets it failed and why).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ImagePageInfo.h"
#include "Job.h"
#include "Progress.h"
#include "Report.h"
#include "SimProgrammer.h"

class FlashAlg64;

namespace nandprog {

/// Put the host's settings (the device database's, then the job's), its image,
/// work space, job information and program selection as the operator sets
/// them up for `job`.
void setUpHost(sim::SimHost& host, const Job& job, std::shared_ptr<const std::vector<std::uint8_t>> image);

class Session {
public:
    /// The programmer of `job` with its devices (a bad dump to load is a
    /// JobError); event-log lines go to `log` as they are posted (unless the job
    /// is quiet); what happens is written into `out`.
    Session(const Job& job, std::shared_ptr<std::vector<std::uint8_t>> image, std::ostream& log, JobOutcome& out);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    sim::SimHost& host() { return m_programmer->host(); }

    /// One host call, `name` as nandprog names it ("initialize", "powerup",
    /// "program", ...): the host names the operation to the algorithm, runs
    /// `fn` (its answer is the result; a host error ends it with -1), and takes
    /// its device time, data path, failure reports and errors. Answers the
    /// problem that failed the call as a whole, empty when there was none.
    std::string call(const std::string& name, const std::function<int()>& fn);

    /// Whether the job stops after operation `after`: every socket has failed,
    /// or the operator asked to stop (said in the outcome).
    bool stopNow(const std::string& after);
    /// The operator asked to stop.
    bool stopRequested();

    /// The window of the whole image as the host hands it to program and verify
    /// (held in mass storage too: the sequencer may stream it).
    ImagePageInfo imageWindow();
    /// A window over `buf`, for a read's data.
    ImagePageInfo window(std::vector<std::uint8_t>& buf);
    std::uint32_t imageBlocks() const { return m_imageBlocks; }

    /// The value of a number setting as the job or the device database gives it (0 when none).
    std::uint32_t setting(const char* name) const;

    /// Every fitted socket did not run, and why.
    void noneRan(const std::string& why);
    /// The bad blocks the algorithm found, as its scheme lists them after the power up.
    void takeFoundBadBlocks(FlashAlg64& alg);
    /// The algorithm object the host calls (what it says of an operation goes into the outcome).
    void attach(FlashAlg64* alg) { m_alg = alg; }

    /// After the initialisation, before any device operation: every setting the
    /// job gives that nothing has read so far and that is close to a name the
    /// engine, the scheme or the device database knows ("did you mean ...") is
    /// warned of on the log (and in the outcome's warnings).
    void warnMisspelledSettings();

    /// After a program: how many of the image's data pages the scheme placed on
    /// each socket (its translation of each selected image block below the
    /// blocks it programs), and how many it left out.
    void countPlacedImagePages();

    /// Write the event-log lines posted since the last time.
    void flushLog();
    /// After the last host call: the warnings of settings, the devices' results,
    /// the dumps, the data path and the job's times.
    void finish(bool initialized);

private:
    std::string attribute(const std::string& name, std::size_t reportsBefore, std::size_t errorsBefore,
                          std::size_t logBefore, int rc, std::uint8_t activeAtStart);

    std::string identifierReason(unsigned socket, std::uint32_t address, std::uint16_t expected) const;

    const Job& m_job;
    std::shared_ptr<std::vector<std::uint8_t>> m_image;
    std::ostream& m_log;
    JobOutcome& m_out;
    std::chrono::steady_clock::time_point m_hostStart;
    std::uint64_t m_clockStart;
    std::unique_ptr<sim::SimProgrammer> m_programmer;
    std::array<sim::NandDevice*, 4> m_dev{};
    std::uint32_t m_imageBlocks = 0;
    std::size_t m_logShown = 0;
    std::unique_ptr<Progress> m_progress;
    FlashAlg64* m_alg = nullptr;
    std::set<std::string> m_early;  ///< settings already warned of before the job
};

}  // namespace nandprog
