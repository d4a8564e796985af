#include "SocketBuffers.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace bbm_pages {

bool SocketBuffers::Take(FlashProgAPI* api, std::uint32_t bytes, const char* file, const char* what,
                         const char* text) {
    // All four or none: a buffer set is never left half taken.
    if (ready()) return true;
    m_api = api;
    for (std::uint32_t s = 0; s < 4; ++s) {
        void* p = m_from == From::Host ? api->MemAlloc(bytes) : ::operator new[](bytes, std::nothrow);
        if (p == nullptr) {
            Release();
            char named[120];
            std::snprintf(named, sizeof named, "Not enough memory for the %s of socket %u (%u bytes)", what,
                          static_cast<unsigned>(s), static_cast<unsigned>(bytes));
            api->ErrorThrow(553, __LINE__, file, text != nullptr ? text : named);
            return false;
        }
        m_buf[s] = static_cast<std::uint8_t*>(p);
    }
    m_bytes = bytes;
    return true;
}

void SocketBuffers::Release() noexcept {
    for (auto& b : m_buf) {
        if (b == nullptr) continue;
        if (m_from == From::Host)
            m_api->MemFree(b);
        else
            ::operator delete[](b);
        b = nullptr;
    }
}

void SocketBuffers::Fill(std::uint8_t value) {
    for (auto* b : m_buf)
        if (b != nullptr) std::memset(b, value, m_bytes);
}

void SocketBuffers::Hand(BadBlockMgr::DATA_MODE_E& mode, std::uint8_t** data) const {
    mode = BadBlockMgr::DATA_MODE_SET;
    for (std::uint32_t s = 0; s < 4; ++s) data[s] = m_buf[s];
}

bool ListFitsPage(BadBlockMgr& mgr, std::uint32_t capacity, const char* file) {
    if (mgr.m_blk_bad_max <= capacity) return true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "'BB: max allowed' is %u, but the bad block page of this scheme holds at most %u bad blocks",
                  static_cast<unsigned>(mgr.m_blk_bad_max), static_cast<unsigned>(capacity));
    mgr.m_prog_api_p->ErrorThrow(553, __LINE__, file, text);
    return false;
}

}  // namespace bbm_pages
