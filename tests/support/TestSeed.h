// The seed of a randomised test: NAND_TEST_SEED when set (decimal or 0x
// hexadecimal), else a fresh one for the whole run; printed each time it is
// taken, so that a failing run can be replayed with NAND_TEST_SEED=<seed>.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

namespace nandtest {

inline unsigned TestSeed()
{
    static const unsigned seed = [] {
        if (const char* s = std::getenv("NAND_TEST_SEED"))
            return static_cast<unsigned>(std::strtoul(s, nullptr, 0));
        return std::random_device{}();
    }();
    std::cout << "[ seed     ] NAND_TEST_SEED=" << seed << std::endl;
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    return seed;
}

} // namespace nandtest
