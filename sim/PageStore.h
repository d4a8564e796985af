// Page contents shared between simulated NAND devices.
//
// A gang programmer writes the same pages into every socket, and most of them are
// pages of the image it holds anyway. The store keeps each distinct page content
// once: a page is interned when it is written, an equal content already known
// (written to another socket, or a page of an adopted image) is shared, and a
// device's copy stops being shared only when its content changes. Contents are
// immutable; a device that changes a page interns the new content.
//
// An all-0xFF page is the erased state and is never stored: intern answers null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

class PageStore {
public:
    /// A page's content, `pageBytes()` bytes; null = all 0xFF.
    using Page = std::shared_ptr<const std::uint8_t>;

    explicit PageStore(std::size_t pageBytes);
    ~PageStore();
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;

    std::size_t pageBytes() const { return m_pageBytes; }

    /// The stored page equal to `data` (pageBytes() bytes), stored now if none is.
    Page intern(const std::uint8_t* data);

    /// Make the pages of `image` (whole pages, in order) known contents without a
    /// copy: a device page equal to one of them points into the image. The image
    /// must not change while the store lives; the store keeps it alive.
    void adopt(std::shared_ptr<const std::vector<std::uint8_t>> image);

    /// Distinct contents held in memory of the store's own (adopted images left out).
    std::size_t ownedPages() const;
    std::size_t ownedBytes() const { return ownedPages() * m_pageBytes; }

    /// Whether `data` (pageBytes() bytes) is all 0xFF.
    bool erased(const std::uint8_t* data) const;

private:
    struct Index;
    Page lookup(const std::uint8_t* data);
    void indexImages();
    void hintAfter(std::size_t image, std::size_t page);
    void skipErased();
    std::size_t m_pageBytes;
    std::shared_ptr<Index> m_index;  // shared with the owned pages' deleters
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> m_images;
    std::size_t m_imagesIndexed = 0;  // the adopted images whose pages are in the index
    Page m_last;  // the page interned last (kept alive by the store until the next)
    // The adopted page after the one found last: an image is mostly programmed in
    // its order, so that this is the likely match of the next new page.
    std::size_t m_nextImage = 0, m_nextPage = 0;
};

}  // namespace sim
