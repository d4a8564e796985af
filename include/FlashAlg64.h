// The image-window operations (AlgImagePaging), the 64-bit device description
// (Alg64) and the class that joins them to the flash operations (FlashAlg64).
#pragma once

#include <cstdint>

#include "FlashAlg.h"
#include "ImagePageInfo.h"

/// Operations that take an image window.
class AlgImagePaging : public AlgorithmTypes {
public:
    virtual ~AlgImagePaging() = default;
    virtual int Program(ImagePageInfo& img) = 0;
    virtual int Verify(ImagePageInfo& img) = 0;
    virtual int VerifySecProt() = 0;
    virtual int Read(ImagePageInfo& img) = 0;
    /// True only for ALG_SUPPORT_PAGING; *out (when given) is set to null.
    virtual bool IsSupported(ALG_SUPPORT_QUERY_E q, void** out) {
        if (out != nullptr) *out = nullptr;
        return q == ALG_SUPPORT_PAGING;
    }
};

/// The 64-bit device description.
class Alg64 {
public:
    Alg64(DEVSECTORGROUPS* groups, DEVPARMS_64* parms64) : m_DevSectorGroups_p(groups), m_DevParms64_p(parms64) {}
    virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_DevSectorGroups_p; }
    virtual DEVPARMS_64* GetDevParms64() { return m_DevParms64_p; }
    virtual ~Alg64() = default;

protected:
    DEVSECTORGROUPS* m_DevSectorGroups_p;
    DEVPARMS_64* m_DevParms64_p;
};

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, DEVSECTORGROUPS* groups, DEVPARMS_64* parms64)
        : FlashAlg(parms, pins, sectors), Alg64(groups, parms64) {}
    ~FlashAlg64() override = default;

    // AlgImagePaging face: defaults.
    int Program(ImagePageInfo&) override { return Unsupported64(__LINE__), 2; }
    int Verify(ImagePageInfo&) override { return Unsupported64(__LINE__), 2; }
    int VerifySecProt() override { return Unsupported64(__LINE__), 2; }
    int Read(ImagePageInfo&) override { return Unsupported64(__LINE__), 2; }
    virtual int ReadSecProt() { return Unsupported64(__LINE__), 2; }

    // FlashAlg face: its own defaults; Program(), Verify() and Read() stay FlashAlg's.
    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;
    void PowerUp() override { Unsupported64(__LINE__); }
    void PowerDown() override { Unsupported64(__LINE__); }
    bool IDCheck() override { return Unsupported64(__LINE__), false; }
    int BlankCheck() override { return Unsupported64(__LINE__), 2; }
    int Erase() override { return Unsupported64(__LINE__), 2; }
    int Protect() override { return Unsupported64(__LINE__), 2; }
    int Function1(void*, int) override { return Unsupported64(__LINE__), 0; }
    int Function2(void*, int) override { return Unsupported64(__LINE__), 0; }
    int Function3(void*, int) override { return Unsupported64(__LINE__), 0; }
    int Op1(void*, int) override { return Unsupported64(__LINE__), 0; }
    int Op2(void*, int) override { return Unsupported64(__LINE__), 0; }
    int Op3(void*, int) override { return Unsupported64(__LINE__), 0; }
    int EraseBlock(int) override { return Unsupported64(__LINE__), 0; }
    int ProgramBlock(int) override { return Unsupported64(__LINE__), 0; }
    int ProtectBlock(int) override { return Unsupported64(__LINE__), 0; }

    /// The file name that this header's defaults raise error 33 with.
    static constexpr const char* kHeaderName = "include/FlashAlg64";

    /// The complete object behind the face that crosses to the host.
    static FlashAlg64* FromFace(KTAlgorithm* face) {
        return face == nullptr ? nullptr : static_cast<FlashAlg64*>(static_cast<FlashAlg*>(face));
    }

private:
    void Unsupported64(int line) { RaiseUnsupported(line, kHeaderName); }
};
