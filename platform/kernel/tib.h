// Kernel-internal access to the calling thread's information block.
#pragma once

#include "platform/kernel/os2kernel.h"

// The calling thread's TIB, or null when the thread has not been set up by any
// kernel call yet. Safe to call from a signal handler: it never allocates.
TIB* CurrentTibIfAny() noexcept;

// The calling thread's TIB, set up on first use.
TIB* CurrentTib();
