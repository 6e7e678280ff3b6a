// The virtual VGA that the benchmarks' platform draws on.
#ifndef STARTPIC_BENCH_BENCH_PLATFORM_H
#define STARTPIC_BENCH_BENCH_PLATFORM_H

#include "platform/vga/vga.h"

VgaState *bench_vga(void);

#endif
