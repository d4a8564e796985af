// The real-time kernel services that the load module uses: processes, signals
// with selective receive, delays and the microsecond clock. On the programmer
// these are the kernel's own; the simulation supplies a stand-in with the same
// behaviour (sim/ose/).
#pragma once

#include <cstdint>

namespace ose {

using SIGSELECT = std::uint32_t;
using PROCESS = std::uint32_t;
using OSPRIORITY = std::uint32_t;
using OSADDRESS = std::uint32_t;
using OSTIME = std::uint32_t;  ///< milliseconds

/// Every signal starts with its number; the users overlay their own records.
union SIGNAL {
    SIGSELECT sigNo;
};

enum PROCESS_TYPE : std::uint32_t {
    OS_PRI_PROC = 0,  ///< prioritised process
    OS_BG_PROC = 1,
};

/// The selection that takes any signal.
inline constexpr SIGSELECT kAnySig[] = {0};

/// Create a process (not yet running: `start` it). `stackSize` in bytes.
PROCESS create_process(PROCESS_TYPE type, const char* name, void (*entry)(), OSADDRESS stackSize,
                       OSPRIORITY priority);
/// Start a created or stopped process.
void start(PROCESS pid);
/// Stop a process. Stopping oneself blocks until the process is started again.
void stop(PROCESS pid);
/// The calling process.
PROCESS current_process();

/// A signal buffer of `size` bytes (at least the number word) whose first word
/// is `signo`. The contents after the number are undefined.
SIGNAL* alloc(OSADDRESS size, SIGSELECT signo);
/// Send the signal to `to`; *sig becomes null (the buffer now belongs to `to`).
void send(SIGNAL** sig, PROCESS to);
/// Take the first queued signal that `selection` admits, waiting for one.
/// selection[0] = n: 0 takes any signal; n > 0 takes one of selection[1..n].
/// Signals that do not match stay queued in their order.
SIGNAL* receive(const SIGSELECT* selection);
/// As receive, but gives up (null) after `timeout` milliseconds.
SIGNAL* receive_w_tmo(OSTIME timeout, const SIGSELECT* selection);
/// The process that sent the signal.
PROCESS sender(SIGNAL** sig);
/// The size the signal was allocated with.
OSADDRESS sigsize(SIGNAL** sig);
/// Return the buffer to the kernel; *sig becomes null.
void free_buf(SIGNAL** sig);

/// Let `ms` milliseconds pass.
void delay(OSTIME ms);
/// The free-running microsecond clock (wraps at 32 bits).
std::uint32_t clock_us();

}  // namespace ose
