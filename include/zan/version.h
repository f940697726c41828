/** @file
 * ZAN: library version. */
#ifndef ZAN_VERSION_H
#define ZAN_VERSION_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

#define ZAN_MAJOR_VERSION 1
#define ZAN_MINOR_VERSION 2
#define ZAN_PATCHLEVEL 7

typedef struct ZAN_version {
  Uint8 major;
  Uint8 minor;
  Uint8 patch;
} ZAN_version;

/** Fills a ZAN_version with the version of the headers a program was built with. */
#define ZAN_VERSION(x)              \
  do {                              \
    (x)->major = ZAN_MAJOR_VERSION; \
    (x)->minor = ZAN_MINOR_VERSION; \
    (x)->patch = ZAN_PATCHLEVEL;    \
  } while (0)

/** The version of the library the program runs with; never null. Any thread. */
ZAN_DECLSPEC const ZAN_version* ZAN_Linked_Version(void);

ZAN_END_DECLS

#endif /* ZAN_VERSION_H */
