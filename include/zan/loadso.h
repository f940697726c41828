/** @file
 * ZAN: loading shared objects at run time. */
#ifndef ZAN_LOADSO_H
#define ZAN_LOADSO_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

/** Loads a shared object by name or path. Its handle, or null with the reason
 * in ZAN_GetError. Any thread. */
ZAN_DECLSPEC void* ZAN_LoadObject(const char* sofile);

/** The address of an entry point of a loaded object, or null with the reason in
 * ZAN_GetError. Any thread. */
ZAN_DECLSPEC void* ZAN_LoadFunction(void* handle, const char* name);

/** Releases a loaded object; null does nothing. Any thread, once no other
 * thread uses the object's functions. */
ZAN_DECLSPEC void ZAN_UnloadObject(void* handle);

ZAN_END_DECLS

#endif /* ZAN_LOADSO_H */
