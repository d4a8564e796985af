// The kernel stand-in: processes are threads, each with a mailbox.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "OseSim.h"
#include "VirtualClock.h"

namespace ose {
namespace {

// Read and changed only while Kernel::m is held. The mailbox holds bare pointers; the buffers
// behind them are tracked and freed through Kernel::sigs.
struct Proc {
    sim::ProcessRecord rec;
    void (*entry)() = nullptr;
    std::thread thread;
    std::deque<SIGNAL*> queue;
    bool started = false;
    bool stopped = false;
    bool waiting = false;   // blocked in a kernel call
    bool finished = false;  // its entry has returned or was unwound
    const SIGSELECT* waitSel = nullptr;  // the selection of the receive it waits in
    bool inReceive = false;
};

// sender starts as the allocating process and is replaced at each send. size is what the caller
// asked for, which can be less than what is reserved: a request of 0 still gets room for the
// signal number, yet sigsize answers 0.
struct SigMeta {
    PROCESS sender = 0;
    OSADDRESS size = 0;
};

// One mutex guards all of this and one condition variable serves every kind of wait, so wake-ups
// use notify_all: notify_one could pick a thread whose condition has not changed. procs and order
// are filled and cleared together.
struct Kernel {
    std::mutex m;
    std::condition_variable cv;
    std::map<PROCESS, std::unique_ptr<Proc>> procs;
    std::vector<PROCESS> order;
    std::unordered_map<SIGNAL*, SigMeta> sigs;
    PROCESS nextPid = 0x10001;
    bool shuttingDown = false;
    // Raised by shutdown, so that an id a thread remembers from before it no longer counts, even
    // though the id numbers start again.
    std::uint32_t generation = 1;
};

Kernel& K() {
    static Kernel k;
    return k;
}

// What a thread knows of its own identity. The default generation 0 does not match a kernel that
// begins at 1, so a thread neither started nor attached counts as pid 0.
struct Current {
    PROCESS pid = 0;
    std::uint32_t generation = 0;
    bool kernelCreated = false;
};
thread_local Current t_cur;

[[noreturn]] void kernelFault(const char* what, std::uint32_t v) {
    std::fprintf(stderr, "ose: %s (0x%X)\n", what, v);
    std::abort();
}

// The kernel's record of a signal buffer (kernel lock held); a buffer that is
// none (or no buffer at all) is the kernel fault `fault`.
SigMeta& sigLocked(Kernel& k, SIGNAL* const* sig, const char* fault) {
    auto it = (sig && *sig) ? k.sigs.find(*sig) : k.sigs.end();
    if (it == k.sigs.end()) kernelFault(fault, 0);
    return it->second;
}

PROCESS currentLocked(Kernel& k) { return t_cur.generation == k.generation ? t_cur.pid : 0; }

Proc* procLocked(Kernel& k, PROCESS pid) {
    auto it = k.procs.find(pid);
    return it == k.procs.end() ? nullptr : it->second.get();
}

// A selection is a count followed by that many signal numbers: {2, 10, 20} accepts 10 and 20,
// while null or a count of 0 accepts everything.
bool matches(const SIGSELECT* sel, SIGSELECT no) {
    if (sel == nullptr || sel[0] == 0) return true;
    for (SIGSELECT i = 1; i <= sel[0]; ++i)
        if (sel[i] == no) return true;
    return false;
}

void processFrame(PROCESS pid, std::uint32_t generation, void (*entry)()) {
    // Must come before entry runs, since kernel calls made inside it find their process through
    // t_cur.
    t_cur = {pid, generation, true};
    try {
        entry();
    } catch (const sim::ProcessKilled&) {
        // Shut down: unwound out of a kernel call.
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ose: process 0x%X ended by an exception: %s\n", pid, e.what());
        std::abort();
    }
    Kernel& k = K();
    std::lock_guard lock(k.m);
    if (Proc* p = procLocked(k, pid)) p->finished = true;
    k.cv.notify_all();
}

PROCESS newProcLocked(Kernel& k, const std::string& name, PROCESS_TYPE type, OSPRIORITY prio, OSADDRESS stack,
                      bool adopted, void (*entry)()) {
    auto p = std::make_unique<Proc>();
    const PROCESS pid = k.nextPid++;
    p->rec = {pid, name, type, prio, stack, adopted};
    p->entry = entry;
    k.procs.emplace(pid, std::move(p));
    k.order.push_back(pid);
    return pid;
}

// The first start creates the thread; a later one only lifts a stop. The new thread may run at
// once, but its first kernel call waits until the caller releases the lock.
void startLocked(Kernel& k, Proc& p) {
    if (!p.started && !p.rec.adopted) {
        p.started = true;
        p.thread = std::thread(processFrame, p.rec.pid, k.generation, p.entry);
    }
    p.stopped = false;
    k.cv.notify_all();
}

// Waits until `pred` holds; a kernel shutdown unwinds a kernel-created process.
template <class Pred>
void waitFor(Kernel& k, std::unique_lock<std::mutex>& lock, Pred pred) {
    Proc* self = procLocked(k, currentLocked(k));
    if (self) self->waiting = true;
    // boot and waitUntilBlocked watch the waiting flag, so they must be woken when it is set.
    k.cv.notify_all();
    k.cv.wait(lock, [&] { return k.shuttingDown || pred(); });
    if (self) self->waiting = false;
    // pred can have side effects: in receive it removes a signal from the queue. It is called
    // again only if shutdown ended the wait, in which case it has not succeeded yet, so no second
    // signal is taken; one that is available is still delivered instead of unwinding.
    if (k.shuttingDown && !pred()) throw sim::ProcessKilled{};
}

// Takes the oldest acceptable signal and leaves the rest in order: with 5, 7, 9 queued and the
// selection {1, 7} it returns 7 and leaves 5, 9. A stopped process gets nothing, whatever is
// queued.
SIGNAL* takeLocked(Kernel& k, Proc& self, const SIGSELECT* sel) {
    if (self.stopped) return nullptr;
    for (auto it = self.queue.begin(); it != self.queue.end(); ++it) {
        if (matches(sel, (*it)->sigNo)) {
            SIGNAL* s = *it;
            self.queue.erase(it);
            return s;
        }
    }
    return nullptr;
}

Proc& selfLocked(Kernel& k) {
    Proc* self = procLocked(k, currentLocked(k));
    if (self == nullptr) kernelFault("receive from a thread that is not a process", 0);
    return *self;
}

}  // namespace

PROCESS create_process(PROCESS_TYPE type, const char* name, void (*entry)(), OSADDRESS stackSize,
                       OSPRIORITY priority) {
    Kernel& k = K();
    std::lock_guard lock(k.m);
    return newProcLocked(k, name ? name : "", type, priority, stackSize, false, entry);
}

void start(PROCESS pid) {
    Kernel& k = K();
    std::lock_guard lock(k.m);
    Proc* p = procLocked(k, pid);
    if (p == nullptr) kernelFault("start of an unknown process", pid);
    startLocked(k, *p);
}

// Stopping another process sets a flag that takeLocked honours, so the target runs on until it
// receives. Stopping oneself blocks here until another thread calls start or the kernel shuts
// down.
void stop(PROCESS pid) {
    Kernel& k = K();
    std::unique_lock lock(k.m);
    Proc* p = procLocked(k, pid);
    if (p == nullptr) kernelFault("stop of an unknown process", pid);
    p->stopped = true;
    if (pid == currentLocked(k)) waitFor(k, lock, [p] { return !p->stopped; });
}

PROCESS current_process() {
    Kernel& k = K();
    std::lock_guard lock(k.m);
    return currentLocked(k);
}

SIGNAL* alloc(OSADDRESS size, SIGSELECT signo) {
    Kernel& k = K();
    // Even a request smaller than a signal number gets room for one, because sigNo is written
    // below.
    const std::size_t n = std::max<std::size_t>(size, sizeof(SIGSELECT));
    // Aligned new has to be paired with the aligned delete in free_buf and shutdown.
    auto* raw = static_cast<unsigned char*>(::operator new(n, std::align_val_t{alignof(std::max_align_t)}));
    std::memset(raw, 0xCD, n);  // undefined contents, as on the target
    auto* s = reinterpret_cast<SIGNAL*>(raw);
    s->sigNo = signo;
    std::lock_guard lock(k.m);
    k.sigs[s] = SigMeta{currentLocked(k), size};
    return s;
}

void send(SIGNAL** sig, PROCESS to) {
    Kernel& k = K();
    std::lock_guard lock(k.m);
    if (sig == nullptr || *sig == nullptr) kernelFault("send of no signal", to);
    SigMeta& meta = sigLocked(k, sig, "send of a buffer that is no signal");
    Proc* dst = procLocked(k, to);
    if (dst == nullptr) kernelFault("send to an unknown process", to);
    // Recorded at each send, so a buffer passed on through several processes names the latest one;
    // a thread that is no process counts as 0.
    meta.sender = currentLocked(k);
    dst->queue.push_back(*sig);
    *sig = nullptr;
    k.cv.notify_all();
}

// Publishes the selection to waitUntilBlocked while a receive is in progress. Being declared after
// the lock, it is destroyed first, so the fields are reset with the lock still held, also when
// ProcessKilled unwinds the call.
struct InReceive {
    Proc& p;
    InReceive(Proc& proc, const SIGSELECT* sel) : p(proc) {
        p.inReceive = true;
        p.waitSel = sel;
    }
    ~InReceive() {
        p.inReceive = false;
        p.waitSel = nullptr;
    }
};

SIGNAL* receive(const SIGSELECT* selection) {
    Kernel& k = K();
    std::unique_lock lock(k.m);
    Proc& self = selfLocked(k);
    InReceive mark(self, selection);
    SIGNAL* got = nullptr;
    waitFor(k, lock, [&] { return (got = takeLocked(k, self, selection)) != nullptr; });
    return got;
}

SIGNAL* receive_w_tmo(OSTIME timeout, const SIGSELECT* selection) {
    Kernel& k = K();
    std::unique_lock lock(k.m);
    Proc& self = selfLocked(k);
    InReceive mark(self, selection);
    SIGNAL* got = nullptr;
    // Real time, unlike delay, which moves the virtual clock. With a timeout of 0 the predicate is
    // still tried, so the call works as a poll; null means that nothing acceptable came.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    self.waiting = true;
    k.cv.notify_all();
    k.cv.wait_until(lock, until, [&] { return k.shuttingDown || (got = takeLocked(k, self, selection)) != nullptr; });
    self.waiting = false;
    if (got == nullptr && k.shuttingDown && t_cur.kernelCreated) throw sim::ProcessKilled{};
    return got;
}

PROCESS sender(SIGNAL** sig) {
    Kernel& k = K();
    std::lock_guard lock(k.m);
    return sigLocked(k, sig, "sender of a buffer that is no signal").sender;
}

OSADDRESS sigsize(SIGNAL** sig) {
    Kernel& k = K();
    std::lock_guard lock(k.m);
    return sigLocked(k, sig, "sigsize of a buffer that is no signal").size;
}

void free_buf(SIGNAL** sig) {
    Kernel& k = K();
    if (sig == nullptr || *sig == nullptr) return;
    {
        std::lock_guard lock(k.m);
        auto it = k.sigs.find(*sig);
        if (it == k.sigs.end()) kernelFault("free of a buffer that is no signal", 0);
        k.sigs.erase(it);
    }
    ::operator delete(static_cast<void*>(*sig), std::align_val_t{alignof(std::max_align_t)});
    *sig = nullptr;
}

// Does not mark the caller as waiting. The product is formed in 64 bits: 5,000,000 ms is
// 5,000,000,000 us, which would not fit in 32.
void delay(OSTIME ms) { ::sim::VirtualClock::advanceUs(std::uint64_t(ms) * 1000); }

// Keeps the low 32 bits, so the value wraps after about 71.6 minutes of virtual time.
std::uint32_t clock_us() { return static_cast<std::uint32_t>(::sim::VirtualClock::nowUs()); }

// --- control ---------------------------------------------------------------------

namespace sim {

PROCESS attachCurrentThread(const std::string& name) {
    Kernel& k = K();
    std::lock_guard lock(k.m);
    if (PROCESS pid = currentLocked(k); pid != 0) return pid;
    const PROCESS pid = newProcLocked(k, name, OS_PRI_PROC, 0, 0, true, nullptr);
    // There is no thread to start, but waitUntilBlocked wants this flag before it calls a process
    // blocked.
    procLocked(k, pid)->started = true;
    t_cur = {pid, k.generation, false};
    return pid;
}

PROCESS boot(const std::string& name, OSPRIORITY priority, OSADDRESS stackSize, void (*startup)()) {
    Kernel& k = K();
    std::unique_lock lock(k.m);
    const PROCESS pid = newProcLocked(k, name, OS_PRI_PROC, priority, stackSize, false, startup);
    Proc* p = procLocked(k, pid);
    startLocked(k, *p);
    // The start-up code runs to its first wait (or its end) before the loader
    // goes on, so the processes it creates exist when boot returns.
    k.cv.wait(lock, [p] { return p->waiting || p->finished; });
    return pid;
}

bool hunt(const std::string& name, PROCESS* pid) {
    Kernel& k = K();
    std::lock_guard lock(k.m);
    // Creation order decides between equal names. Finished processes are still found, since their
    // records stay until shutdown.
    for (PROCESS id : k.order) {
        if (k.procs.at(id)->rec.name == name) {
            if (pid) *pid = id;
            return true;
        }
    }
    return false;
}

bool waitUntilBlocked(PROCESS pid, unsigned timeoutMs) {
    Kernel& k = K();
    std::unique_lock lock(k.m);
    Proc* p = procLocked(k, pid);
    if (p == nullptr) return false;
    // An acceptable signal in the queue means that the process is about to wake: with the
    // selection {1, 7}, a queue of 5 counts as blocked, a queue of 5 and 7 does not.
    auto blocked = [p] {
        if (p->finished) return true;
        if (!p->waiting || !p->started) return false;
        if (p->stopped) return true;
        // A process waiting outside receive sits in its own stop; once start has cleared stopped,
        // it is about to run.
        if (!p->inReceive) return false;
        for (SIGNAL* s : p->queue)
            if (matches(p->waitSel, s->sigNo)) return false;
        return true;
    };
    return k.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), blocked);
}

std::vector<ProcessRecord> processes() {
    Kernel& k = K();
    std::lock_guard lock(k.m);
    std::vector<ProcessRecord> out;
    for (PROCESS pid : k.order) out.push_back(k.procs.at(pid)->rec);
    return out;
}

ProcessRecord findProcess(const std::string& name) {
    for (const auto& r : processes())
        if (r.name == name) return r;
    return ProcessRecord{0, {}, OS_PRI_PROC, 0, 0, false};
}

std::vector<SIGSELECT> queued(PROCESS pid) {
    Kernel& k = K();
    std::lock_guard lock(k.m);
    std::vector<SIGSELECT> out;
    if (Proc* p = procLocked(k, pid))
        for (SIGNAL* s : p->queue) out.push_back(s->sigNo);
    return out;
}

std::size_t liveSignals() {
    Kernel& k = K();
    std::lock_guard lock(k.m);
    return k.sigs.size();
}

bool onKernelProcess() {
    Kernel& k = K();
    std::lock_guard lock(k.m);
    return currentLocked(k) != 0 && t_cur.kernelCreated;
}

void shutdown() {
    Kernel& k = K();
    std::vector<std::thread> threads;
    {
        // The threads are moved out under the lock but joined without it: each ending thread needs
        // the same lock in processFrame, so joining while holding it would deadlock.
        std::lock_guard lock(k.m);
        k.shuttingDown = true;
        for (auto& [pid, p] : k.procs)
            if (p->thread.joinable()) threads.push_back(std::move(p->thread));
        k.cv.notify_all();
    }
    const auto self = std::this_thread::get_id();
    for (auto& t : threads) {
        // A thread cannot join itself, so a process that calls shutdown has its own thread
        // detached.
        if (t.get_id() == self)
            t.detach();
        else
            t.join();
    }
    std::lock_guard lock(k.m);
    // sigs lists the buffers held by processes as well as those in queues, so both are freed here.
    for (auto& [s, meta] : k.sigs) ::operator delete(static_cast<void*>(s), std::align_val_t{alignof(std::max_align_t)});
    k.sigs.clear();
    k.procs.clear();
    k.order.clear();
    k.nextPid = 0x10001;
    // Cleared only after the joins; any earlier, a thread not yet awake could miss the shutdown
    // and go on waiting.
    k.shuttingDown = false;
    ++k.generation;
}

}  // namespace sim
}  // namespace ose
