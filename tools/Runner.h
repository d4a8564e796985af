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
/// The host's sequence always runs: initialize, power up, the job's device
/// operations, power down. Dumps are written when the job asks for them (a dump
/// that fails is told in the outcome). Bad input (an image, a dump or load
/// folder) is a JobError before anything runs.
JobOutcome runJob(const Job& job, std::ostream& log);

/// The registered bad block schemes, one line each (unique ID and display name).
std::string listSchemes();

/// The unique ID of the scheme registered under `displayName`, or -1.
int schemeIdByName(const std::string& displayName);

}  // namespace nandprog
