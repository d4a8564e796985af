// The table page builder: a socket's two-bit table page as a form record
// states it (map layout, signature block, blanked bytes, 16-bit exchange, the
// code last), against a model that lays the same page out byte by byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mpf/TablePage.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using mpf::TablePageForm;

/// Scheme None on the bench after a power-up: a manager with socket 1's list.
struct Lists {
    bench::SchemeBench b;
    Lists(const std::vector<u32>& bad, u8 width = 8)
        : b(0, [&] {
              bench::Geometry g;
              g.width = width;
              if (width == 16) g.main_words = 1024, g.spare_words = 32;
              return g;
          }()) {
        b.badBlocks(1, bad).tolerateBadBlocks();
        EXPECT_TRUE(b.build());
        b.powerUp();
    }
    BadBlockMgr& mgr() { return *b.scheme(); }
};

/// The model's page: 0xFF, the signature block at `at`, then 00 pairs at `pos(b / 4)`.
std::vector<u8> Model(u32 bytes, u32 at, u32 ff, const std::vector<u32>& bad, u32 (*pos)(u32)) {
    std::vector<u8> page(bytes, 0xFF);
    const u8 sig[] = {'B', 'b', 't', '0', 0x01};
    for (u32 i = 0; i < 5; ++i) page[at + i] = sig[i];
    (void)ff;  // the bytes after the version stay 0xFF
    for (u32 b : bad) page[pos(b / 4)] &= static_cast<u8>(~(3u << (2 * (b % 4))));
    return page;
}

TEST(TablePage, UnitLayoutStepsOverEverySparePartAndTheCodeComesLast) {
    // Blocks in map bytes 0, 511 (end of unit 0) and 512 (start of unit 1).
    const std::vector<u32> bad{1, 2047, 2048, 4000};
    bench::Geometry g;
    g.dev_blocks = 8192;
    g.img_blocks = 8192;
    bench::SchemeBench b(0, g);
    b.badBlocks(1, bad).tolerateBadBlocks();
    ASSERT_TRUE(b.build());
    b.powerUp();
    TablePageForm form;
    form.parts.map = flash_bbt::MapLayout{0, 512, 16, true};
    form.parts.signatureAt = 512;
    form.parts.ffAfterVersion = 2;
    form.mapBytes = 2048;
    std::vector<u8> seenByCode;
    form.code = [&](u8* page, u32 bytes) { seenByCode.assign(page, page + bytes); page[527] = 0x5A; };
    std::vector<u8> page(2112, 0);
    ASSERT_TRUE(mpf::BuildTablePage(*b.scheme(), 1, page.data(), 2112, form, flash_bbt::kMainSignature));
    auto model = Model(2112, 512, 2, bad, [](u32 j) { return j + (j / 512) * 16; });
    EXPECT_EQ(seenByCode, model) << "the code sees the finished page";
    model[527] = 0x5A;
    EXPECT_EQ(page, model);
}

TEST(TablePage, TheMapStopsAtItsBytesAndTheRestOfThePageKeepsWhatWasThere) {
    Lists l({3, 508, 511, 512});
    TablePageForm form;
    form.parts.signatureAt = 512;
    form.parts.ffAfterVersion = 1;
    form.mapBytes = 128;    // block 512 (map byte 128) is left out
    form.blankBytes = 512;  // only the map area is blanked
    std::vector<u8> page(2112, 0x33);
    ASSERT_TRUE(mpf::BuildTablePage(l.mgr(), 1, page.data(), 2112, form, flash_bbt::kMainSignature));
    std::vector<u8> model(2112, 0x33);
    std::fill(model.begin(), model.begin() + 512, 0xFF);
    const u8 sig[] = {'B', 'b', 't', '0', 0x01, 0xFF};
    std::copy(sig, sig + 6, model.begin() + 512);
    model[0] = 0x3F;    // block 3
    model[127] = 0x3C;  // blocks 508 and 511
    EXPECT_EQ(page, model);
}

TEST(TablePage, SixteenBitDevicesExchangeThePageOrOnlyTheSignatureAsTheFormSays) {
    Lists l({0}, 16);
    ASSERT_EQ(l.mgr().m_dev_word_size, 2u);
    TablePageForm form;
    form.parts.signatureAt = 512;
    form.parts.ffAfterVersion = 2;
    form.mapBytes = 512;
    std::vector<u8> page(2112);

    form.swap16 = TablePageForm::Swap16::Signature;
    mpf::BuildTablePage(l.mgr(), 1, page.data(), 2112, form, flash_bbt::kMainSignature);
    const u8 swapped[] = {'b', 'B', '0', 't', 0xFF, 0x01, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(swapped, swapped + 8, page.begin() + 512));
    EXPECT_EQ(page[0], 0xFC) << "the map is not exchanged";

    form.swap16 = TablePageForm::Swap16::Page;
    mpf::BuildTablePage(l.mgr(), 1, page.data(), 2112, form, flash_bbt::kMainSignature);
    EXPECT_TRUE(std::equal(swapped, swapped + 8, page.begin() + 512));
    EXPECT_EQ(page[0], 0xFF);
    EXPECT_EQ(page[1], 0xFC) << "block 0's byte is the high byte of word 0";
}

TEST(TablePage, ASignatureThatDoesNotFitIsNotWrittenAndNothingPastThePageIs) {
    Lists l({4000});
    TablePageForm form;
    form.parts.signatureAt = 60;
    form.parts.ffAfterVersion = 3;
    std::vector<u8> page(66, 0);
    page.resize(64);
    EXPECT_FALSE(mpf::BuildTablePage(l.mgr(), 1, page.data(), 64, form, flash_bbt::kMainSignature));
    EXPECT_EQ(page, std::vector<u8>(64, 0xFF)) << "no signature, block 4000 outside the page";
}

}  // namespace
