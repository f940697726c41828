// Thread records and the per-thread error lookup.

#include "core/error.h"

// No library thread exists yet, so every caller shares one record.
ErrorRecord* ZAN_GetErrorBuffer() { return ZAN_SharedErrorRecord(); }
