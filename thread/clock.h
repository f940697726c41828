// The library's millisecond clock.
#pragma once

#include <cstdint>

#include "zan/types.h"

// Sets the clock's origin; only the first call of the process counts. Later
// calls, and ZAN_GetTicks before any call, never move it.
void ZAN_StartTickCounter();

// Milliseconds between two counts of a timer running at `frequency`, modulo
// 2^32; 0 for a frequency of 0.
Uint32 ZAN_TicksBetween(std::uint64_t start, std::uint64_t now, Uint32 frequency);
