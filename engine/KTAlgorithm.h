// Root of the algorithm class layer: what the host knows of every device
// algorithm (supplies, host services, device records).
#pragma once

#include <cstdint>

#include "AlgorithmTypes.h"
#include "DeviceRecords.h"
#include "FlashProgAPI.h"
#include "hw/Bus.h"

class KTAlgorithm : public AlgorithmTypes {
public:
    /// Bit of m_AlgoType: the object lives in the aligned object buffer.
    static constexpr std::uint32_t kInAlignedBuf = 0x80000000u;

    KTAlgorithm(DEVPARMS* parms, DEVPINS* pins);
    KTAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E apiType);

    // Virtual operations, in the order the host's table has them.
    virtual void ProgApiPtrSet(ProgAPI* p);
    virtual void Initialize();
    virtual DEVPARMS* GetDevParms();
    virtual DEVPINS* GetDevPins();
    virtual std::uint32_t AlgoTypeGet();
    virtual std::uint32_t APITypeGet();
    virtual void PowerUp();
    virtual void PowerDown();
    virtual ~KTAlgorithm();

    KTAlgorithm(const KTAlgorithm&) = delete;
    KTAlgorithm& operator=(const KTAlgorithm&) = delete;

    /// Destroy an algorithm object by its algorithm type (null: nothing).
    static void AlgorithmDestruct(KTAlgorithm* p);

protected:
    ProgAPI* m_ProgAPI_p = nullptr;
    DEVPARMS* m_DevParms_p;
    DEVPINS* m_DevPins_p;
    std::uint32_t m_AlgoType;
    std::uint32_t m_APIType;
    std::uint32_t m_HostAddrs[6];  // three copies of {algorithm base, gang port}
    hw::Reg16Ptr m_CompValue_p;
    hw::Reg16Ptr m_CompMask_p;
};
