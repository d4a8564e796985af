// Per-socket buffers of the schemes that write pages of their own: one buffer
// per socket index, each the scheme's own page (a bad block list, a signature,
// a table) for that socket's device, handed to the engine with DATA_MODE_SET.
// The buffers come from the host's memory or from the ordinary heap, as each
// scheme's target has always done; a null answer of the host raises 553 and the
// step that needed them is left out. Whatever was taken is returned when the
// owner is destroyed.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

namespace bbm_pages {

class SocketBuffers {
public:
    enum class From { Host, Heap };

    explicit SocketBuffers(From from) : m_from(from) {}
    ~SocketBuffers() { Release(); }
    SocketBuffers(const SocketBuffers&) = delete;
    SocketBuffers& operator=(const SocketBuffers&) = delete;

    /// Takes the four buffers, `bytes` each, unless they are there already (a
    /// second call keeps them). A null answer raises 553 through `api` with
    /// `file` and a text naming `what` (or `text` where the scheme's target has
    /// its own), gives back what was taken and answers false; true when all
    /// four are there.
    bool Take(FlashProgAPI* api, std::uint32_t bytes, const char* file, const char* what,
              const char* text = nullptr);
    /// Returns every buffer (to the host that gave it) and forgets them.
    void Release() noexcept;

    bool ready() const { return m_buf[0] != nullptr && m_buf[1] != nullptr && m_buf[2] != nullptr && m_buf[3] != nullptr; }
    /// The buffer of socket index `socket` (0 to 3).
    std::uint8_t* operator[](std::uint32_t socket) const { return m_buf[socket & 3u]; }
    std::uint32_t bytes() const { return m_bytes; }
    /// Fills every buffer that is there with `value`.
    void Fill(std::uint8_t value);
    /// The engine's answer for a page of the scheme's own: DATA_MODE_SET with the
    /// four buffers (a socket without one gets no data: the engine leaves it out).
    void Hand(BadBlockMgr::DATA_MODE_E& mode, std::uint8_t** data) const;

private:
    From m_from;
    FlashProgAPI* m_api = nullptr;
    std::uint32_t m_bytes = 0;
    std::uint8_t* m_buf[4] = {nullptr, nullptr, nullptr, nullptr};
};

/// A scheme's list page holds at most `capacity` bad blocks: when "BB: max
/// allowed" (m_blk_bad_max) is more than that, raises 553 through the scheme's
/// host with `file` and a text that names both numbers, and answers false.
bool ListFitsPage(BadBlockMgr& mgr, std::uint32_t capacity, const char* file);

}  // namespace bbm_pages
