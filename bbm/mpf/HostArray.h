// An array in host memory (MemAlloc / MemFree) owned by a scheme: taken once,
// returned when the owner is destroyed. Schemes keep their per-socket maps and
// mark tables in these so that every exit, an error raised mid-way included,
// gives the memory back.
#pragma once

#include <cstdint>

#include "FlashProgAPI.h"

namespace mpf {

template <class T>
class HostArray {
public:
    HostArray() = default;
    HostArray(const HostArray&) = delete;
    HostArray& operator=(const HostArray&) = delete;
    ~HostArray() { reset(); }

    /// Takes `count` elements from the host (contents undefined). False, and no
    /// array, when the host answers null; an array already held is kept.
    bool allocate(FlashProgAPI* api, std::uint32_t count) {
        if (m_data != nullptr) return true;
        if (api == nullptr || count == 0) return false;
        m_data = static_cast<T*>(api->MemAlloc(static_cast<std::uint32_t>(count * sizeof(T))));
        if (m_data == nullptr) return false;
        m_api = api;
        m_count = count;
        return true;
    }
    /// Gives the array back to the host (nothing when none is held).
    void reset() noexcept {
        if (m_data != nullptr) m_api->MemFree(m_data);
        m_data = nullptr;
        m_count = 0;
    }

    T* data() const { return m_data; }
    std::uint32_t size() const { return m_count; }
    explicit operator bool() const { return m_data != nullptr; }
    T& operator[](std::uint32_t i) const { return m_data[i]; }

private:
    FlashProgAPI* m_api = nullptr;
    T* m_data = nullptr;
    std::uint32_t m_count = 0;
};

}  // namespace mpf
