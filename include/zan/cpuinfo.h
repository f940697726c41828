/* ZAN: processor features. Each answers 1 when the processor has it, else 0. */
#ifndef ZAN_CPUINFO_H
#define ZAN_CPUINFO_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

ZAN_DECLSPEC int ZAN_HasRDTSC(void);
ZAN_DECLSPEC int ZAN_HasMMX(void);
ZAN_DECLSPEC int ZAN_HasMMXExt(void);
ZAN_DECLSPEC int ZAN_Has3DNow(void);
ZAN_DECLSPEC int ZAN_Has3DNowExt(void);
ZAN_DECLSPEC int ZAN_HasSSE(void);
ZAN_DECLSPEC int ZAN_HasSSE2(void);
ZAN_DECLSPEC int ZAN_HasAltiVec(void);

ZAN_END_DECLS

#endif /* ZAN_CPUINFO_H */
