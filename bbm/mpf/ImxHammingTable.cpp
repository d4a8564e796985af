#include "ImxHammingTable.h"

#include "Imx31Ecc.h"

namespace mpf::imx_hamming_table {

namespace {
u32 Quarter(const BadBlockMgr& mgr) { return mgr.m_page_size / 4; }
}  // namespace

TablePageForm PageForm(const BadBlockMgr& mgr) {
    const u32 n = Quarter(mgr);
    TablePageForm form;
    form.parts.map = flash_bbt::MapLayout{};
    form.parts.signatureAt = n;
    form.parts.ffAfterVersion = 1;
    form.mapBytes = n;
    form.blankBytes = n;
    form.swap16 = TablePageForm::Swap16::Page;
    form.code = [n](u8* buf, u32) {
        const u32 mainCode = make_ecc_512byte(buf);
        const u32 sigCode = make_ecc_3byte(buf + n);
        buf[n + 6] = static_cast<u8>(mainCode);
        buf[n + 7] = static_cast<u8>(mainCode >> 8);
        buf[n + 8] = static_cast<u8>(mainCode >> 16);
        buf[n + 9] = static_cast<u8>(sigCode);
        buf[n + 10] = static_cast<u8>(sigCode >> 8);
    };
    return form;
}

bool Fits(const BadBlockMgr& mgr) {
    const u32 n = Quarter(mgr);
    return n >= 512 && n + kTail <= mgr.m_page_sz_bytes;
}

int Check(const BadBlockMgr& mgr, u8* page, u32 bytes) {
    static const ecc::BitErrorCorrector mapCode(512, 3, 1, [](const u8* m, u8* c) {
        const u32 v = make_ecc_512byte(m);
        c[0] = static_cast<u8>(v), c[1] = static_cast<u8>(v >> 8), c[2] = static_cast<u8>(v >> 16);
    });
    static const ecc::BitErrorCorrector signatureCode(3, 2, 1, [](const u8* m, u8* c) {
        const u32 v = make_ecc_3byte(m);
        c[0] = static_cast<u8>(v), c[1] = static_cast<u8>(v >> 8);
    });
    const u32 n = Quarter(mgr);
    const CodedUnit map{0, n + 6};
    const CodedUnit signature{n, n + 9};
    const int a = CorrectUnits(mgr, page, bytes, mapCode, &map, 1);
    if (a < 0) return -1;
    const int b = CorrectUnits(mgr, page, bytes, signatureCode, &signature, 1);
    return b < 0 ? -1 : a + b;
}

ReadBackForm ReadBack(const char* file, bool mirror) {
    ReadBackForm f{};
    f.file = file;
    f.signatureAt = ReadBackForm::kQuarterPage;
    f.searchText = "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x";
    f.levels = true;
    f.enableOwnBlock = false;
    f.check = Check;
    f.mirror = mirror;
    return f;
}

}  // namespace mpf::imx_hamming_table
