// Throughput of the BCH spare-area codes, in bytes of message per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Bch4bitsM13.h"
#include "BchAvaya.h"
#include "BchBtss.h"
#include "BchEngine.h"
#include "BchHumax.h"
#include "BchIMX51.h"
#include "BchIcera.h"
#include "Monahans_BCH.h"

namespace {

// The fixed seed gives the same bytes on every run, so results can be compared between runs and
// between codes of equal length.
std::vector<std::uint8_t> Data(std::size_t n) {
    std::mt19937 rng(12345);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// Only the calls of f are timed; buffers and parameters are prepared by the caller beforehand.
// bytes must be the message length that one call codes, as the rate is computed from it and not
// measured.
template <typename F>
void Run(benchmark::State& state, std::size_t bytes, F&& f) {
    for (auto _ : state) f();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_T8_Btss_512(benchmark::State& state) {
    codeparams cp{};
    decparams dp{};
    // This must come before the loop: bch_compute_checks takes its lengths from cp, and with a
    // zeroed cp it would code no data and copy out no parity.
    initialize_BCH(&cp, &dp);
    auto d = Data(512);
    std::uint8_t p[13];
    Run(state, 512, [&] {
        bch_compute_checks(&cp, d.data(), p);
        benchmark::DoNotOptimize(p);
    });
}

void BM_T8_Avaya_512(benchmark::State& state) {
    auto d = Data(512);
    std::uint8_t p[13];
    Run(state, 512, [&] {
        // 13 parity bytes and t = 8 give a codeword of 4200 bits, less 104 parity bits, so 4096
        // message bits or exactly 512 bytes. A length that does not fit would be refused with -1
        // and the loop would time the refusal.
        benchmark::DoNotOptimize(avaya_bch::bch_ecc(d.data(), 512, p, 13, 8));
        benchmark::DoNotOptimize(p);
    });
}

void BM_T8_LsbFirst_512(benchmark::State& state) {
    auto d = Data(512);
    std::uint8_t p[13];
    Run(state, 512, [&] {
        bch::T8().Encode(d.data(), 512, p, bch::BitOrder::LsbFirst);
        benchmark::DoNotOptimize(p);
    });
}

void BM_T4_Avaya_512(benchmark::State& state) {
    auto d = Data(512);
    std::uint8_t p[7];
    Run(state, 512, [&] {
        // Here 4152 - 52 leaves 4100 message bits, which still divides down to 512 bytes; the 4
        // bits past the data are coded as zeros.
        benchmark::DoNotOptimize(avaya_bch::bch_ecc(d.data(), 512, p, 7, 4));
        benchmark::DoNotOptimize(p);
    });
}

void BM_T12_Avaya_512(benchmark::State& state) {
    auto d = Data(512);
    std::uint8_t p[20];
    Run(state, 512, [&] {
        // 20 bytes hold the 13 x 12 = 156 parity bits with 4 to spare.
        benchmark::DoNotOptimize(avaya_bch::bch_ecc(d.data(), 512, p, 20, 12));
        benchmark::DoNotOptimize(p);
    });
}

void BM_B4_4bits_m13_512(benchmark::State& state) {
    auto d = Data(512);
    std::uint8_t p[8];
    Run(state, 512, [&] {
        BCH_4bits_m13(d.data(), p, 512, 8);
        benchmark::DoNotOptimize(p);
    });
}

void BM_I4_Icera_528(benchmark::State& state) {
    // 132 words of 4 bytes make up the 528 bytes reported.
    std::vector<std::uint32_t> w(132);
    std::mt19937 rng(7);
    for (auto& x : w) x = rng();
    std::uint32_t p[2];
    Run(state, 528, [&] {
        icera_bch::CalculateParity(w.data(), 528, p);
        benchmark::DoNotOptimize(p);
    });
}

void BM_H4_Humax_521(benchmark::State& state) {
    auto d = Data(521);
    std::uint8_t p[7];
    Run(state, 521, [&] {
        // The arguments depend on each other: 4168 is 521 x 8, and 4224 is 56 more, the bits of
        // the 7 output bytes. Changing one length means changing the others.
        humax_bch::CalculateECC(d.data(), p, 14, 4224, 4168, 4, 521, 7);
        benchmark::DoNotOptimize(p);
    });
}

void BM_MX51_14Byte_524(benchmark::State& state) {
    auto d = Data(524);
    std::uint8_t p[16];
    Run(state, 524, [&] {
        imx51_bch::ECC_Skip_MX51_14BYTE(d.data(), p);
        benchmark::DoNotOptimize(p);
    });
}

void BM_MX51_8Byte_520(benchmark::State& state) {
    auto d = Data(520);
    std::uint8_t p[8];
    Run(state, 520, [&] {
        imx51_bch::ECC_Skip_iMX51_8BYTE(d.data(), p);
        benchmark::DoNotOptimize(p);
    });
}

void BM_BootRom_T16_2080(benchmark::State& state) {
    auto d = Data(2080);
    std::uint8_t p[30];
    Run(state, 2080, [&] {
        CalBootRomEcc(d.data(), p);
        benchmark::DoNotOptimize(p);
    });
}

}  // namespace

// The functions are local to this file, so they have to be registered here.
BENCHMARK(BM_T8_Btss_512);
BENCHMARK(BM_T8_Avaya_512);
BENCHMARK(BM_T8_LsbFirst_512);
BENCHMARK(BM_T4_Avaya_512);
BENCHMARK(BM_T12_Avaya_512);
BENCHMARK(BM_B4_4bits_m13_512);
BENCHMARK(BM_I4_Icera_528);
BENCHMARK(BM_H4_Humax_521);
BENCHMARK(BM_MX51_14Byte_524);
BENCHMARK(BM_MX51_8Byte_520);
BENCHMARK(BM_BootRom_T16_2080);
