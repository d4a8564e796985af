// Test support for the spare-area codes: a bit-serial reference of the line
// and column parities written straight from their definition, a packer that
// takes a code's layout as the list of parity names, seeded random data, and
// a table of code cases that the shared property tests run over.
#pragma once

#include "TestSeed.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ecctest {

using Bytes = std::vector<std::uint8_t>;

/// LPn and CPn (0 or 1) of a block, one data bit at a time.
struct RefParities {
    std::array<unsigned, 32> lp{};
    std::array<unsigned, 6> cp{};
};

inline RefParities ReferenceParities(const std::uint8_t* d, std::size_t n)
{
    unsigned indexBits = 0;
    while ((std::size_t{1} << indexBits) < n)
        ++indexBits;
    RefParities p;
    for (std::size_t i = 0; i < n; ++i) {
        if (d[i] == 0)
            continue;
        for (unsigned b = 0; b < 8; ++b) {
            if (((d[i] >> b) & 1u) == 0)
                continue;
            for (unsigned k = 0; k < indexBits; ++k)
                p.lp[2 * k + ((i >> k) & 1u)] ^= 1u;
            for (unsigned j = 0; j < 3; ++j)
                p.cp[2 * j + ((b >> j) & 1u)] ^= 1u;
        }
    }
    return p;
}

/// Packs the parities named in layout, most significant bit first; names are
/// "LPn", "CPn", "0" and "1", separated by spaces.
inline std::uint32_t PackNamed(const RefParities& p, std::string_view layout)
{
    std::uint32_t v = 0;
    std::istringstream in{std::string(layout)};
    std::string name;
    while (in >> name) {
        unsigned bit = 0;
        if (name == "0" || name == "1")
            bit = name == "1" ? 1u : 0u;
        else if (name.rfind("LP", 0) == 0)
            bit = p.lp.at(std::stoul(name.substr(2)));
        else if (name.rfind("CP", 0) == 0)
            bit = p.cp.at(std::stoul(name.substr(2)));
        else
            ADD_FAILURE() << "bad parity name " << name;
        v = (v << 1) | bit;
    }
    return v;
}

/// Seed of the randomised tests (printed; NAND_TEST_SEED replays it).
using nandtest::TestSeed;

inline Bytes RandomBytes(std::mt19937& rng, std::size_t n)
{
    Bytes b(n);
    for (auto& v : b)
        v = static_cast<std::uint8_t>(rng());
    return b;
}

inline Bytes Be16(unsigned v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
inline Bytes Be24(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

/// One code under test: its fast encoder and its reference, both giving the
/// code as bytes for the input at data (inputBytes long).
struct CodeCase {
    std::string name;
    std::size_t inputBytes;
    std::function<Bytes(const std::uint8_t*)> fast;
    std::function<Bytes(const std::uint8_t*)> reference;
    bool affine = true;            ///< code(a ^ b) = code(a) ^ code(b) ^ code(0)
    std::size_t singleBitStride = 1; ///< compare every stride-th single-bit input; 0 = none
};

inline void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

inline std::string CaseName(const ::testing::TestParamInfo<CodeCase>& info) { return info.param.name; }

class CodeProperties : public ::testing::TestWithParam<CodeCase> {};

} // namespace ecctest
