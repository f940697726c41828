/** @file
 * ZAN: what the window system knows about the display's window. */
#ifndef ZAN_SYSWM_H
#define ZAN_SYSWM_H

#include "zan/types.h"
#include "zan/version.h"

ZAN_BEGIN_DECLS

/** The caller fills `version` with ZAN_VERSION(&info.version) before asking. */
typedef struct ZAN_SysWMinfo {
  ZAN_version version;
  void* window; /**< the display window's handle, null when the driver has none */
} ZAN_SysWMinfo;

/** Fills info through the display driver: nonzero when the driver filled it, 0
 * when no display runs or the driver has nothing to tell. The client's thread. */
ZAN_DECLSPEC int ZAN_GetWMInfo(ZAN_SysWMinfo* info);

ZAN_END_DECLS

#endif /* ZAN_SYSWM_H */
