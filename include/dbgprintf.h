// The board firmware's debug text service: developer messages, printf-style,
// never shown to the operator and without effect on the job.
#pragma once

#if defined(__GNUC__)
#define NAND_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define NAND_PRINTF_LIKE(f, a)
#endif

/// Write formatted developer text; answers the number of characters written.
int dbgprintf(const char* format, ...) NAND_PRINTF_LIKE(1, 2);
