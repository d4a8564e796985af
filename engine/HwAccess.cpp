#include "hw/Bus.h"

#include <stdexcept>

namespace hw {

namespace detail {
std::atomic<Bus*> g_bus{nullptr};

void noBus() { throw std::logic_error("hardware access with no bus installed"); }
}  // namespace detail

void installBus(Bus* b) noexcept { detail::g_bus.store(b); }

bool busInstalled() noexcept { return detail::g_bus.load() != nullptr; }

}  // namespace hw
