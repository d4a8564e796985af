/*
 * Keeps one process-wide bus pointer in an atomic; bus() throws std::logic_error while that
 * pointer is null.
 */
#include "hw/Bus.h"

#include <atomic>
#include <stdexcept>

namespace hw {
namespace {
std::atomic<Bus*> g_bus{nullptr};
}

void installBus(Bus* b) noexcept { g_bus.store(b); }

bool busInstalled() noexcept { return g_bus.load() != nullptr; }

Bus& bus() {
    Bus* b = g_bus.load();
    if (b == nullptr) throw std::logic_error("hardware access with no bus installed");
    return *b;
}

}  // namespace hw
