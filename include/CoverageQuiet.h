// NAND_NO_COVERAGE marks a function whose loops only move or code data (byte
// copies, code divisions, a column search): the fuzz build leaves its
// comparisons out of the coverage feedback, which has nothing to learn from
// them and would otherwise call back on every byte. The sanitizers still check
// every access. Other builds ignore it.
#pragma once

#if defined(__clang__)
#define NAND_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define NAND_NO_COVERAGE
#endif
