// The flash operations the host calls on an algorithm object. An operation a
// device does not offer reports error 33 (not supported) and a failure result.
#pragma once

#include <cstdint>

#include "KTAlgorithm.h"

class FlashAlg : public KTAlgorithm {
public:
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);
    ~FlashAlg() override;

    void ProgApiPtrSet(ProgAPI* p) override;
    void PowerUp() override;
    void PowerDown() override;

    virtual bool IDCheck() { return Unsupported(__LINE__), false; }
    virtual int BlankCheck() { return Unsupported(__LINE__), 2; }
    virtual int Erase() { return Unsupported(__LINE__), 2; }
    virtual int Program() { return Unsupported(__LINE__), 2; }
    virtual int Protect() { return Unsupported(__LINE__), 2; }
    virtual int Verify() { return Unsupported(__LINE__), 2; }
    virtual DEVSECTORS* GetDevSectors();
    virtual std::uint32_t GetNumSectors();
    virtual int Read() { return Unsupported(__LINE__), 2; }
    virtual int Function1(void*, int) { return Unsupported(__LINE__), 0; }
    virtual int Function2(void*, int) { return Unsupported(__LINE__), 0; }
    virtual int Function3(void*, int) { return Unsupported(__LINE__), 0; }
    virtual int Op1(void*, int) { return Unsupported(__LINE__), 0; }
    virtual int Op2(void*, int) { return Unsupported(__LINE__), 0; }
    virtual int Op3(void*, int) { return Unsupported(__LINE__), 0; }
    virtual int EraseBlock(int) { return Unsupported(__LINE__), 0; }
    virtual int ProgramBlock(int) { return Unsupported(__LINE__), 0; }
    virtual int ProtectBlock(int) { return Unsupported(__LINE__), 0; }

    /// The file name that this header's defaults raise error 33 with.
    static constexpr const char* kHeaderName = "include/FlashAlg";

protected:
    /// Raise error 33 for an operation the device does not offer (through the
    /// host; before the host link through the hardware services' fallback).
    void RaiseUnsupported(int line, const char* file);

    FlashProgAPI* m_FlashProgAPI_p = nullptr;
    DEVSECTORS* m_DevSectors_p;

private:
    void Unsupported(int line) { RaiseUnsupported(line, kHeaderName); }
};
