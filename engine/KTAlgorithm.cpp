/*
 * Implements the base of the algorithm classes: it holds the device records and the host pointer,
 * switches the supplies and destroys algorithm objects. ProgApiPtrSet has to come before
 * Initialize, PowerUp and PowerDown, which return without effect when the host pointer is not a
 * FlashProgAPI. AlgorithmDestruct chooses by algorithm type how an object and its storage are
 * released.
 */
#include "KTAlgorithm.h"

#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "dbgprintf.h"

KTAlgorithm::KTAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : KTAlgorithm(parms, pins, ALGO_TYPE_BASIC, PROG_API_TYPE_PROGAPI) {}

KTAlgorithm::KTAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E apiType)
    : m_DevParms_p(parms), m_DevPins_p(pins), m_AlgoType(type), m_APIType(apiType), m_HostAddrs{} {
    dbgprintf("KTAlgorithm Constructed\n");
}

KTAlgorithm::~KTAlgorithm() = default;

void KTAlgorithm::ProgApiPtrSet(ProgAPI* p) {
    m_ProgAPI_p = p;
    // For another kind of host object the cast yields null, which LMRegisterAPI ignores, so an
    // earlier registration stays in force.
    if (APITypeGet() == PROG_API_TYPE_FLASHPROGAPI) LM_Phapi::LMRegisterAPI(dynamic_cast<FlashProgAPI*>(p));
}

void KTAlgorithm::Initialize() {
    auto* api = dynamic_cast<FlashProgAPI*>(m_ProgAPI_p);
    if (api == nullptr) return;
    const hw::BusAddr base = api->AlgBaseAddrGet();
    const hw::BusAddr gang = api->GangSktAddrGet();
    // Even entries receive the algorithm base and odd entries the gang address, giving three
    // identical pairs.
    for (int i = 0; i < 3; ++i) {
        m_HostAddrs[2 * i] = base;
        m_HostAddrs[2 * i + 1] = gang;
    }
    m_CompValue_p = hw::Reg16Ptr(api->CompareDataAddrGet());
    m_CompMask_p = hw::Reg16Ptr(api->CompareMaskAddrGet());
    dbgprintf("KTAlgorithm Initialized\n");
}

DEVPARMS* KTAlgorithm::GetDevParms() { return m_DevParms_p; }
DEVPINS* KTAlgorithm::GetDevPins() { return m_DevPins_p; }
std::uint32_t KTAlgorithm::AlgoTypeGet() { return m_AlgoType; }
std::uint32_t KTAlgorithm::APITypeGet() { return m_APIType; }

void KTAlgorithm::PowerUp() {
    auto* api = dynamic_cast<FlashProgAPI*>(m_ProgAPI_p);
    // Without device parameters there are no voltages to apply; PowerDown sets zeros and so needs
    // only the host.
    if (api == nullptr || m_DevParms_p == nullptr) return;
    api->Supply1Set(m_DevParms_p->Supply1, 1);
    api->Supply2Set(m_DevParms_p->Supply2, 1);
    api->Supply3Set(m_DevParms_p->Supply3, 1);
}

void KTAlgorithm::PowerDown() {
    auto* api = dynamic_cast<FlashProgAPI*>(m_ProgAPI_p);
    if (api == nullptr) return;
    api->Supply1Set(0, 1);
    api->Supply2Set(0, 1);
    api->Supply3Set(0, 1);
}

void KTAlgorithm::AlgorithmDestruct(KTAlgorithm* p) {
    if (p == nullptr) return;
    // Destruction never ends by a host error: it runs to the end.
    HostNoThrowScope noThrow;
    // The mask drops kInAlignedBuf, bit 31, so the type matches wherever the object lives. Types
    // not listed are left undeleted.
    switch (p->AlgoTypeGet() & 0xFFFF) {
        case ALGO_TYPE_FLASH_EXT_A:
        case ALGO_TYPE_FLASH_EXT_B:
            delete p;
            break;
        case ALGO_TYPE_STDNAND:
        case ALGO_TYPE_PAGED:  // an object of this type may live in the object buffer too
        case ALGO_TYPE_PAGED_BUF_A:
        case ALGO_TYPE_PAGED_BUF_B: {
            FlashAlg64* full = FlashAlg64::FromFace(p);
            if (p->m_AlgoType & kInAlignedBuf) {
                dbgprintf("KTAlg Destruct: manual delete from LM_Phapi buffer\n");
                // Storage from the aligned buffer did not come from new, so the destructor runs by
                // hand and the block is returned only afterwards. AlignedBufFree accepts just the
                // newest block, so such objects must be destroyed in reverse order of creation.
                full->~FlashAlg64();
                LM_Phapi::AlignedBufFree(full);
            } else {
                delete full;
            }
            break;
        }
        default:
            break;
    }
}
