// Start-up and shutdown internals.
#pragma once

#include "platform/kernel/os2kernel.h"
#include "zan/types.h"

// Surfaces created and not yet freed; ZAN_Quit reports a nonzero count.
extern Sint32 surfaces_allocated;

// The subsystem flags that run now.
Uint32 ZAN_InitializedSubsystems();

void ZAN_InstallParachute();
void ZAN_UninstallParachute();

// The library's load (terminating 0) and unload (nonzero) routine.
ULONG ModuleInitTerm(ULONG module_handle, ULONG terminating);

ULONG ZAN_Main_ExceptionHandler(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD* registration,
                                PCONTEXTRECORD context, PVOID dispatcher_context);
