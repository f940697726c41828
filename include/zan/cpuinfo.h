/** @file
 * ZAN: processor features. Each function answers 1 when the processor has the
 * feature, else 0; none can fail, and any thread may ask. */
#ifndef ZAN_CPUINFO_H
#define ZAN_CPUINFO_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

/** The time-stamp counter instruction. Any thread. */
ZAN_DECLSPEC int ZAN_HasRDTSC(void);
/** MMX. Any thread. */
ZAN_DECLSPEC int ZAN_HasMMX(void);
/** AMD's extensions to MMX. Any thread. */
ZAN_DECLSPEC int ZAN_HasMMXExt(void);
/** 3DNow!. Any thread. */
ZAN_DECLSPEC int ZAN_Has3DNow(void);
/** AMD's extensions to 3DNow!. Any thread. */
ZAN_DECLSPEC int ZAN_Has3DNowExt(void);
/** SSE. Any thread. */
ZAN_DECLSPEC int ZAN_HasSSE(void);
/** SSE2. Any thread. */
ZAN_DECLSPEC int ZAN_HasSSE2(void);
/** AltiVec: always 0 on this processor family. Any thread. */
ZAN_DECLSPEC int ZAN_HasAltiVec(void);

ZAN_END_DECLS

#endif /* ZAN_CPUINFO_H */
