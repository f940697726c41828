// Loading shared objects through the kernel's module services. The public
// handle is the kernel's 32-bit module handle carried in a pointer.
#include "zan/loadso.h"

#include <cstdint>

#include "core/error.h"
#include "platform/kernel/os2kernel.h"

namespace {

void* ToPointer(HMODULE module) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(module)); }

// A pointer that no module handle can have answers 0, so that it is never
// cut down to a handle that happens to be loaded.
HMODULE ToModule(void* handle) {
  auto value = reinterpret_cast<std::uintptr_t>(handle);
  return value > UINT32_MAX ? 0 : static_cast<HMODULE>(value);
}

}  // namespace

void* ZAN_LoadObject(const char* sofile) {
  char failed_module[512] = "";
  HMODULE module = 0;
  APIRET rc = DosLoadModule(failed_module, sizeof failed_module, sofile, &module);
  if (rc != NO_ERROR || module == 0) {
    ZAN_SetError("Failed loading %s: %s", sofile, failed_module);
    return nullptr;
  }
  return ToPointer(module);
}

void* ZAN_LoadFunction(void* handle, const char* name) {
  PFN entry = nullptr;
  APIRET rc = DosQueryProcAddr(ToModule(handle), 0, name, &entry);
  if (entry == nullptr) {
    const char* reason;
    switch (rc) {
      case ERROR_INVALID_HANDLE:
        reason = "Invalid module handle";
        break;
      case ERROR_INVALID_NAME:
        reason = "Symbol not found";
        break;
      default:
        reason = "ZAN_LoadFunction not implemented";
        break;
    }
    ZAN_SetError("Failed loading %s: %s", name, reason);
    return nullptr;
  }
  return reinterpret_cast<void*>(entry);
}

void ZAN_UnloadObject(void* handle) {
  HMODULE module = ToModule(handle);
  if (module != 0) DosFreeModule(module);
}
