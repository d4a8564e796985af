/*
 * Adds the sector table and the flash host interface to the base algorithm class, and serialises
 * the device records for the host. FlashAlg keeps its own typed copy of the host pointer next to
 * the base one, so both are set together in ProgApiPtrSet. The image functions write each field at
 * a fixed offset in big-endian order, whatever the byte order of the processor running them.
 */
#include "FlashAlg.h"

#include "LM_Phapi.h"

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : KTAlgorithm(parms, pins, ALGO_TYPE_FLASH, PROG_API_TYPE_FLASHPROGAPI), m_DevSectors_p(sectors) {}

FlashAlg::~FlashAlg() = default;

void FlashAlg::ProgApiPtrSet(ProgAPI* p) {
    KTAlgorithm::ProgApiPtrSet(p);
    // Null when p is not a FlashProgAPI; RaiseUnsupported then reports through ExcErrorMsg
    // instead.
    m_FlashProgAPI_p = dynamic_cast<FlashProgAPI*>(p);
}

void FlashAlg::PowerUp() { KTAlgorithm::PowerUp(); }
void FlashAlg::PowerDown() { KTAlgorithm::PowerDown(); }

DEVSECTORS* FlashAlg::GetDevSectors() { return m_DevSectors_p; }

std::uint32_t FlashAlg::GetNumSectors() { return m_DevParms_p ? m_DevParms_p->NumSectors : 0; }

void FlashAlg::RaiseUnsupported(int line, const char* file) {
    if (m_FlashProgAPI_p != nullptr)
        m_FlashProgAPI_p->ErrorThrow(33, static_cast<std::uint16_t>(line), file, nullptr);
    else
        ExcErrorMsg(33, static_cast<std::uint16_t>(line), file, nullptr);
}

// --- byte images of the records the host reads ---------------------------------------

namespace {
template <class T>
void putBE(std::uint8_t* at, T v) {
    // The shift falls from the top byte to 0: a 16-bit 0x1234 is stored as 0x12, 0x34. The width
    // comes from T, so a changed field type changes the number of bytes written.
    for (std::size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * (sizeof(T) - 1 - i)));
}
}  // namespace

// The offsets are literal, so a field added or resized in DEVPARMS needs them changed here as
// well.
std::array<std::uint8_t, sizeof(DEVPARMS)> DevParmsImage(const DEVPARMS& p) {
    std::array<std::uint8_t, sizeof(DEVPARMS)> b{};
    putBE(&b[0x00], p.HostField1);
    putBE(&b[0x04], p.AdapterNum);
    putBE(&b[0x08], p.HostField2);
    putBE(&b[0x0A], p.ManufacturerID);
    putBE(&b[0x0C], p.DeviceID);
    b[0x0E] = p.DataWidth;
    b[0x0F] = p.Pad0;
    putBE(&b[0x10], p.DevSize);
    putBE(&b[0x14], p.NumSectors);
    putBE(&b[0x18], p.NumPins);
    putBE(&b[0x1A], p.Supply1);
    putBE(&b[0x1C], p.Supply2);
    putBE(&b[0x1E], p.Supply3);
    putBE(&b[0x20], p.HostField3);
    putBE(&b[0x24], p.EraseTimeout);
    putBE(&b[0x28], p.ProgTimeout);
    putBE(&b[0x2C], p.HostField4);
    putBE(&b[0x30], p.BBMarkOffset);
    putBE(&b[0x34], p.CmdFlags);
    putBE(&b[0x38], p.ResetFlags);
    putBE(&b[0x3C], p.AlgOptions);
    for (int i = 0; i < 20; ++i) b[0x40 + i] = p.Reserved[i];
    return b;
}

std::vector<std::uint8_t> DevPinsImage(const DEVPINS* pins, std::size_t count) {
    std::vector<std::uint8_t> b(count * 8);
    for (std::size_t i = 0; i < count; ++i) {
        putBE(&b[8 * i], pins[i].PinName);
        putBE(&b[8 * i + 4], pins[i].PinMode);
    }
    return b;
}

// Eight bytes per record: sector 2 has its start at offset 16 and its end at 20. A count of 0
// gives an empty image without reading sectors.
std::vector<std::uint8_t> DevSectorsImage(const DEVSECTORS* sectors, std::size_t count) {
    std::vector<std::uint8_t> b(count * 8);
    for (std::size_t i = 0; i < count; ++i) {
        putBE(&b[8 * i], sectors[i].StartAddr);
        putBE(&b[8 * i + 4], sectors[i].EndAddr);
    }
    return b;
}
