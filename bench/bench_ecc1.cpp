// Throughput of the Hamming, i.MX31, Reed-Solomon and checksum spare-area
// codes: bytes of data coded per second (the counters report MB/s). The
// 512-byte Hamming codes and the SmartMedia code run side by side with a
// classic table-driven software Hamming (ClassicHamming.h) on the same
// buffers; each of those benchmarks first checks that both give the same code.
#include "ClassicHamming.h"

#include "Checksums.h"
#include "Hamming256.h"
#include "Hamming512.h"
#include "HammingParity.h"
#include "Imx31Ecc.h"
#include "NfcReedSolomon.h"
#include "ReedSolomonGf1024.h"
#include "ReedSolomonSector528.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

/// A page worth of random data (aligned for the word-taking encoders).
struct Data {
    // 528 words, or 2112 bytes, which is the most an encoder may read through the views below.
    std::vector<std::uint32_t> words;
    Data() : words(2112 / 4)
    {
        std::mt19937 rng(12345);
        for (auto& w : words)
            w = rng();
    }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(words.data()); }
    const std::uint16_t* u16() const { return reinterpret_cast<const std::uint16_t*>(words.data()); }
};

// Built on the first call and shared by the benchmarks after that. Each benchmark fetches its
// pointer before its loop, so filling the page is not timed.
const Data& TheData()
{
    static const Data d;
    return d;
}

// bytesPerCall is the caller's statement of how much data one call codes; the multiplication is
// done in 64 bits so that long runs do not overflow.
void Report(benchmark::State& state, std::size_t bytesPerCall)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytesPerCall));
}

/// Skips the benchmark unless ours equals the classic code of the same bytes.
bool SameAsClassic(benchmark::State& state, const std::uint8_t* ours, const std::uint8_t* data, std::size_t size,
                   bool smOrder = false)
{
    std::uint8_t want[3];
    if (size == 512)
        classic::Calculate<512>(data, want, smOrder);
    else
        classic::Calculate<256>(data, want, smOrder);
    if (std::memcmp(ours, want, 3) == 0)
        return true;
    state.SkipWithError("the code differs from the classic software Hamming");
    return false;
}

void BM_ClassicHamming512(benchmark::State& state)
{
    const std::uint8_t* d = TheData().bytes();
    std::uint8_t out[3];
    for (auto _ : state) {
        classic::Calculate<512>(d, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    Report(state, 512);
}
BENCHMARK(BM_ClassicHamming512);

void BM_ClassicHamming256(benchmark::State& state)
{
    const std::uint8_t* d = TheData().bytes();
    std::uint8_t out[3];
    for (auto _ : state) {
        classic::Calculate<256>(d, out, true);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    Report(state, 256);
}
BENCHMARK(BM_ClassicHamming256);

void BM_LLCalculateECC512(benchmark::State& state)
{
    const std::uint8_t* d = TheData().bytes();
    std::uint8_t out[3];
    LLCalculateECC512(d, out);
    if (!SameAsClassic(state, out, d, 512))
        return;
    for (auto _ : state) {
        LLCalculateECC512(d, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    Report(state, 512);
}
BENCHMARK(BM_LLCalculateECC512);

void BM_HammingParities512(benchmark::State& state)
{
    // The result comes back by value, so handing it to DoNotOptimize is enough to keep the call
    // from being removed.
    const std::uint8_t* d = TheData().bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(hamming::Compute(d, 512));
    Report(state, 512);
}
BENCHMARK(BM_HammingParities512);

void BM_EccGen3(benchmark::State& state)
{
    const std::uint8_t* d = TheData().bytes();
    EccGen3(d, true);
    if (!SameAsClassic(state, ecc_gen, d, 512))
        return;
    for (auto _ : state) {
        EccGen3(d, false);
        benchmark::DoNotOptimize(ecc_gen);
        benchmark::ClobberMemory();
    }
    Report(state, 512);
}
BENCHMARK(BM_EccGen3);

void BM_make_ecc_512(benchmark::State& state)
{
    const std::uint8_t* d = TheData().bytes();
    for (auto _ : state) {
        make_ecc_512(d);
        benchmark::DoNotOptimize(ecc_gen);
        benchmark::ClobberMemory();
    }
    Report(state, 512);
}
BENCHMARK(BM_make_ecc_512);

void BM_make_ecc_256word(benchmark::State& state)
{
    const std::uint16_t* d = TheData().u16();
    // The encoder takes 16-bit words, and 256 of them are the 512 bytes reported below.
    for (auto _ : state)
        benchmark::DoNotOptimize(make_ecc_256word(d));
    Report(state, 512);
}
BENCHMARK(BM_make_ecc_256word);

void BM_EccGen_IMI6B(benchmark::State& state)
{
    const std::uint16_t* d = TheData().u16();
    std::uint8_t out[16];
    for (auto _ : state) {
        EccGen_IMI6B(d, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    Report(state, 512);
}
BENCHMARK(BM_EccGen_IMI6B);

void BM_SmartMediaEcc21(benchmark::State& state)
{
    const std::uint8_t* d = TheData().bytes();
    std::uint8_t e1, e2, e3;
    SmartMediaEcc21(d, &e1, &e2, &e3);
    const std::uint8_t ours[3] = {e1, e2, e3};
    if (!SameAsClassic(state, ours, d, 256, true))
        return;
    for (auto _ : state) {
        SmartMediaEcc21(d, &e1, &e2, &e3);
        benchmark::DoNotOptimize(e1);
        benchmark::DoNotOptimize(e2);
        benchmark::DoNotOptimize(e3);
    }
    Report(state, 256);
}
BENCHMARK(BM_SmartMediaEcc21);

void BM_yaffs_ECCCalculate(benchmark::State& state)
{
    const std::uint8_t* d = TheData().bytes();
    std::uint8_t out[16];
    for (auto _ : state) {
        // The two pointers are the neighbouring 256-byte halves of one 512-byte block, which is
        // why 512 bytes are reported.
        yaffs_ECCCalculate(d, d + 256, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    Report(state, 512);
}
BENCHMARK(BM_yaffs_ECCCalculate);

void BM_NAND_m_Ecc1Calculate(benchmark::State& state)
{
    const std::uint32_t* d = TheData().words.data();
    std::uint32_t out = 0;
    for (auto _ : state) {
        NAND_m_Ecc1Calculate(d, &out, 256);
        benchmark::DoNotOptimize(out);
    }
    Report(state, 256);
}
BENCHMARK(BM_NAND_m_Ecc1Calculate);

void BM_make_ecc_512byte(benchmark::State& state)
{
    const std::uint8_t* d = TheData().bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(make_ecc_512byte(d));
    Report(state, 512);
}
BENCHMARK(BM_make_ecc_512byte);

void BM_ComputeECC_V1(benchmark::State& state)
{
    const std::uint8_t* d = TheData().bytes();
    std::uint8_t out[4];
    for (auto _ : state) {
        ComputeECC_V1(d, out, 528);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    // The rate counts 512 bytes per call, not the 528 passed to the encoder.
    Report(state, 512);
}
BENCHMARK(BM_ComputeECC_V1);

void BM_CalculateChecksumI4(benchmark::State& state)
{
    const std::uint8_t* d = TheData().bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculateChecksumI4(d, 2048));
    Report(state, 2048);
}
BENCHMARK(BM_CalculateChecksumI4);

void BM_NfcReedSolomon(benchmark::State& state)
{
    const std::uint8_t* d = TheData().bytes();
    std::uint8_t out[9];
    for (auto _ : state) {
        ComputeNFC_ECC_IMX25(d, out, 528);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    // The rate uses the coder's own message length, so it follows that constant if it changes,
    // whatever length is passed in the call.
    Report(state, nfc_rs::kMessageBytes);
}
BENCHMARK(BM_NfcReedSolomon);

void BM_ReedSolomonGf1024(benchmark::State& state)
{
    const std::uint8_t* d = TheData().bytes();
    const rs1024::Code& code = rs1024::Code::Instance();
    std::uint8_t out[rs1024::kCheckBytes];
    for (auto _ : state) {
        code.CheckBytes(d, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    Report(state, rs1024::kDataSymbols);
}
BENCHMARK(BM_ReedSolomonGf1024);

void BM_ReedSolomonSector528(benchmark::State& state)
{
    const std::uint8_t* d = TheData().bytes();
    std::uint8_t spare[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (auto _ : state) {
        rs528::CalculateECC(d, spare);
        benchmark::DoNotOptimize(spare);
        benchmark::ClobberMemory();
    }
    Report(state, rs528::kDataBytes);
}
BENCHMARK(BM_ReedSolomonSector528);

} // namespace
