#include "PageStore.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace sim {

namespace {

std::uint64_t hashPage(const std::uint8_t* data, std::size_t n) {
    // Four independent lanes over 8-byte words, folded at the end: fast enough to
    // run on every page program, good enough that equal hashes are nearly always
    // equal pages (which memcmp confirms).
    std::uint64_t h[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    std::size_t k = 0;
    for (; k + 32 <= n; k += 32)
        for (int j = 0; j < 4; ++j) {
            std::uint64_t w;
            std::memcpy(&w, data + k + 8 * j, 8);
            h[j] = (h[j] ^ w) * 0xFF51AFD7ED558CCDull;
            h[j] ^= h[j] >> 29;
        }
    std::uint64_t r = h[0] ^ (h[1] << 1) ^ (h[2] << 2) ^ (h[3] << 3) ^ n;
    for (; k < n; ++k) r = (r ^ data[k]) * 0x100000001B3ull;
    r ^= r >> 33;
    return r * 0xC4CEB9FE1A85EC53ull;
}

}  // namespace

struct PageStore::Index {
    struct Entry {
        const std::uint8_t* data;
        std::weak_ptr<const std::uint8_t> owned;  ///< empty for a page of an adopted image
        int image = -1;                           ///< the adopted image it lies in, else -1
    };
    std::mutex mutex;
    std::unordered_multimap<std::uint64_t, Entry> byHash;
    std::size_t owned = 0;

    void forget(std::uint64_t h, const std::uint8_t* p) {
        std::lock_guard<std::mutex> lock(mutex);
        auto range = byHash.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.data == p) {
                byHash.erase(it);
                break;
            }
        --owned;
    }
};

PageStore::PageStore(std::size_t pageBytes) : m_pageBytes(pageBytes), m_index(std::make_shared<Index>()) {}

PageStore::~PageStore() = default;

bool PageStore::erased(const std::uint8_t* data) const {
    std::size_t k = 0;
    for (; k + 8 <= m_pageBytes; k += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + k, 8);
        if (w != ~std::uint64_t(0)) return false;
    }
    for (; k < m_pageBytes; ++k)
        if (data[k] != 0xFF) return false;
    return true;
}

PageStore::Page PageStore::intern(const std::uint8_t* data) {
    if (erased(data)) return nullptr;
    Page found, previous;  // `previous` may be the last holder of its page: let it go unlocked
    {
        std::lock_guard<std::mutex> lock(m_index->mutex);
        // A gang program writes the same page into each socket in turn: the page
        // interned last is the likely match, and a compare is cheaper than a hash.
        if (m_last && std::memcmp(m_last.get(), data, m_pageBytes) == 0) return m_last;
        found = lookup(data);
        previous = std::move(m_last);
        m_last = found;
    }
    return found;
}

// Under the index's lock: the stored page equal to `data`, stored now if none is.
PageStore::Page PageStore::lookup(const std::uint8_t* data) {
    if (m_nextImage < m_images.size()) {
        const auto& image = m_images[m_nextImage];
        if ((m_nextPage + 1) * m_pageBytes <= image->size()) {
            const std::uint8_t* p = image->data() + m_nextPage * m_pageBytes;
            if (std::memcmp(p, data, m_pageBytes) == 0) {
                hintAfter(m_nextImage, m_nextPage);
                return Page(image, p);
            }
        }
    }
    indexImages();
    const std::uint64_t h = hashPage(data, m_pageBytes);
    auto range = m_index->byHash.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
        const Index::Entry& e = it->second;
        if (std::memcmp(e.data, data, m_pageBytes) != 0) continue;
        if (e.image >= 0) {
            const auto& image = m_images[static_cast<std::size_t>(e.image)];
            hintAfter(static_cast<std::size_t>(e.image), static_cast<std::size_t>(e.data - image->data()) / m_pageBytes);
            return Page(image, e.data);
        }
        if (Page owner = e.owned.lock()) return owner;
    }
    std::uint8_t* copy = new std::uint8_t[m_pageBytes];
    std::memcpy(copy, data, m_pageBytes);
    std::weak_ptr<Index> index = m_index;
    Page page(copy, [index, h](const std::uint8_t* p) {
        if (auto i = index.lock()) i->forget(h, p);
        delete[] p;
    });
    m_index->byHash.emplace(h, Index::Entry{copy, page, -1});
    ++m_index->owned;
    return page;
}

// Under the index's lock: the hint on the adopted page after page `page` of image
// `image`, past the erased ones (erased pages are never looked up).
void PageStore::hintAfter(std::size_t image, std::size_t page) {
    m_nextImage = image;
    m_nextPage = page + 1;
    skipErased();
}

void PageStore::skipErased() {
    const auto& bytes = *m_images[m_nextImage];
    const std::size_t pages = bytes.size() / m_pageBytes;
    while (m_nextPage < pages && erased(bytes.data() + m_nextPage * m_pageBytes)) ++m_nextPage;
}

// Under the index's lock: the pages of the adopted images into the index, on the
// first search that needs them (a job whose pages all come in the image's order
// never does).
void PageStore::indexImages() {
    for (; m_imagesIndexed < m_images.size(); ++m_imagesIndexed) {
        const auto& image = *m_images[m_imagesIndexed];
        const std::size_t pages = image.size() / m_pageBytes;
        for (std::size_t i = 0; i < pages; ++i) {
            const std::uint8_t* p = image.data() + i * m_pageBytes;
            if (erased(p)) continue;
            m_index->byHash.emplace(hashPage(p, m_pageBytes), Index::Entry{p, {}, static_cast<int>(m_imagesIndexed)});
        }
    }
}

void PageStore::adopt(std::shared_ptr<const std::vector<std::uint8_t>> image) {
    if (!image || m_pageBytes == 0) return;
    std::lock_guard<std::mutex> lock(m_index->mutex);
    m_images.push_back(std::move(image));
    if (m_images.size() == 1) skipErased();  // the hint starts on the first image's first page
}

std::size_t PageStore::ownedPages() const {
    std::lock_guard<std::mutex> lock(m_index->mutex);
    return m_index->owned;
}

}  // namespace sim
