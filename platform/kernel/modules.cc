// Modules over the dynamic loader. The loader's handles are pointers; callers
// get small 32-bit numbers instead, looked up in a table, so that a stale or
// made-up handle is recognised rather than handed to dlsym or dlclose.
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kernel/os2kernel.h"

namespace {

struct LoadedModule {
  HMODULE handle;
  void* object;      // the loader's handle
  ULONG references;  // one loader reference is held per load
};

// Recursive: a module's constructors or destructors, run inside dlopen and
// dlclose, may themselves load or free modules on the same thread. Neither the
// lock nor the table is ever destroyed, so exit handlers may still free modules.
std::recursive_mutex& ModuleLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

std::vector<LoadedModule>& Modules() {
  static auto* modules = new std::vector<LoadedModule>;
  return *modules;
}

HMODULE last_handle = 0;

LoadedModule* FindByHandle(HMODULE handle) {
  for (auto& module : Modules()) {
    if (module.handle == handle) return &module;
  }
  return nullptr;
}

LoadedModule* FindByObject(void* object) {
  for (auto& module : Modules()) {
    if (module.object == object) return &module;
  }
  return nullptr;
}

// Handles are not reused while the counter lasts, so a handle kept after its
// module was freed stays invalid.
HMODULE NewHandle() {
  do {
    ++last_handle;
  } while (last_handle == 0 || FindByHandle(last_handle) != nullptr);
  return last_handle;
}

void CopyCut(PSZ buffer, ULONG size, const char* text) {
  if (buffer == nullptr || size == 0) return;
  std::size_t length = std::strlen(text);
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

}  // namespace

APIRET DosLoadModule(PSZ pszName, ULONG cbName, PCSZ pszModname, HMODULE* phmod) {
  if (phmod == nullptr) return ERROR_INVALID_PARAMETER;
  *phmod = 0;
  if (pszModname == nullptr || (pszName == nullptr && cbName != 0)) return ERROR_INVALID_PARAMETER;

  std::lock_guard guard(ModuleLock());
  void* object = dlopen(pszModname, RTLD_NOW | RTLD_LOCAL);
  if (object == nullptr) {
    const char* reason = dlerror();
    CopyCut(pszName, cbName, reason != nullptr ? reason : pszModname);
    return ERROR_MOD_NOT_FOUND;
  }

  // The loader answers the same object for the same module, so a second load
  // shares the first one's handle, as the kernel's own loader does.
  if (LoadedModule* module = FindByObject(object)) {
    ++module->references;
    *phmod = module->handle;
    return NO_ERROR;
  }
  HMODULE handle = NewHandle();
  Modules().push_back({handle, object, 1});
  *phmod = handle;
  return NO_ERROR;
}

APIRET DosQueryProcAddr(HMODULE hmod, ULONG ulOrdinal, PCSZ pszName, PFN* ppfn) {
  if (ppfn == nullptr) return ERROR_INVALID_PARAMETER;
  *ppfn = nullptr;

  std::lock_guard guard(ModuleLock());
  LoadedModule* module = FindByHandle(hmod);
  if (module == nullptr) return ERROR_INVALID_HANDLE;
  if (ulOrdinal != 0) return ERROR_INVALID_ORDINAL;
  if (pszName == nullptr) return ERROR_INVALID_PARAMETER;

  // A symbol may legitimately have the value null; only dlerror tells that
  // apart from a symbol that is not there.
  dlerror();
  void* address = dlsym(module->object, pszName);
  if (dlerror() != nullptr) return ERROR_INVALID_NAME;
  *ppfn = reinterpret_cast<PFN>(address);
  return NO_ERROR;
}

APIRET DosFreeModule(HMODULE hmod) {
  std::lock_guard guard(ModuleLock());
  LoadedModule* module = FindByHandle(hmod);
  if (module == nullptr) return ERROR_INVALID_HANDLE;
  void* object = module->object;
  if (--module->references == 0) {
    Modules().erase(Modules().begin() + (module - Modules().data()));
  }
  // After the table is consistent: destructors run here may call back in.
  dlclose(object);
  return NO_ERROR;
}
