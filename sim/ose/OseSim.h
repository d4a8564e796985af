// Control of the simulated kernel: what the programmer's firmware and the tests
// do around the load module (boot its start-up code, take part in the signal
// traffic, look at the processes, shut everything down).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ose/ose.h"

namespace ose::sim {

/// What the kernel keeps of each process it created.
struct ProcessRecord {
    PROCESS pid;
    std::string name;
    PROCESS_TYPE type;
    OSPRIORITY priority;
    OSADDRESS stackSize;
    bool adopted;  ///< a thread of the host or a test, not created by the kernel
};

/// Make the calling thread a process of its own (with a mailbox), so that it can
/// send and receive. Answers its id; a thread already known keeps its id.
PROCESS attachCurrentThread(const std::string& name);

/// Run the load module's start-up routine in a new process (the module's main
/// process), as the loader does once the module's static initialisers have run.
PROCESS boot(const std::string& name, OSPRIORITY priority, OSADDRESS stackSize, void (*startup)());

/// The first process called `name` (as the kernel's hunt does).
bool hunt(const std::string& name, PROCESS* pid);

/// Wait (in real time, at most `timeoutMs`) until process `pid` is blocked in a
/// kernel call with nothing it could take, or has ended: the test's way of
/// letting the module's process catch up. False on time-out.
bool waitUntilBlocked(PROCESS pid, unsigned timeoutMs = 5000);

/// Every process ever created or attached since the last shutdown, in order.
std::vector<ProcessRecord> processes();
/// The record of the first process called `name`; pid 0 when there is none.
ProcessRecord findProcess(const std::string& name);

/// Signals queued for `pid`, oldest first (their numbers).
std::vector<SIGSELECT> queued(PROCESS pid);
/// Signal buffers allocated and not yet freed (all processes).
std::size_t liveSignals();

/// Whether the calling thread is a process that the kernel created.
bool onKernelProcess();

/// End the simulation: every kernel-created process is woken out of its wait and
/// unwound, and its thread joined; the state is cleared so that a new boot can
/// follow. Signal buffers still queued are freed. Safe to call more than once.
void shutdown();

/// Thrown inside a process's kernel call when the kernel shuts down; the process
/// frame catches it. Not a std::exception, so module code does not catch it.
struct ProcessKilled {};

}  // namespace ose::sim
