// Runs a nandprog job on the simulated programmer: the host's side of a job, as
// the programmer's firmware plays it.
#pragma once

#include <ostream>
#include <string>

#include "Job.h"
#include "Report.h"

namespace nandprog {

/// Run `job` (the image is read here; a missing or unreadable image is a
/// JobError naming where the job gave it). Event-log lines go to `log` after
/// each operation, in the order they were posted (unless the job is quiet).
/// Dumps are written when the job asks for them.
JobOutcome runJob(const Job& job, std::ostream& log);

/// The built-in demo: four sockets with different seeded factory bad blocks, a
/// generated image, the full job; "Skip Bad Blocks" when it is registered, else "None".
Job demoJob();

/// The registered bad block schemes, one line each (unique ID and display name).
std::string listSchemes();

/// The unique ID of the scheme registered under `displayName`, or -1.
int schemeIdByName(const std::string& displayName);

}  // namespace nandprog
