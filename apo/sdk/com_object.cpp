/*
 * Keeps the module lock count with interlocked operations and answers QueryInterface from
 * null-terminated interface tables. It also implements a class factory whose references are module
 * locks instead of a count of its own. GetClassObjectFromTable picks the factory for a CLSID and
 * queries it, which takes a module lock on the caller's behalf.
 */
#include "com_object.h"

namespace pelwark::com {
namespace {

LONG g_module_locks = 0;

}  // namespace

void LockModule() { InterlockedIncrement(&g_module_locks); }

void UnlockModule() { InterlockedDecrement(&g_module_locks); }

// A compare-exchange of 0 with 0 leaves the value unchanged and returns it atomically.
LONG ModuleLockCount() { return InterlockedCompareExchange(&g_module_locks, 0, 0); }

HRESULT QueryInterfaceFromTable(void* object, const InterfaceEntry* table, REFIID iid,
                                void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (table == nullptr || table[0].iid == nullptr) return E_NOINTERFACE;
  IUnknown* found = nullptr;
  if (IsEqualIID(iid, IID_IUnknown)) {
    // IUnknown always maps to the first entry, so every interface of one object yields the same
    // IUnknown identity.
    found = table[0].cast(object);
  } else {
    for (const InterfaceEntry* entry = table; entry->iid != nullptr; ++entry) {
      if (IsEqualIID(iid, *entry->iid)) {
        found = entry->cast(object);
        break;
      }
    }
  }
  if (found == nullptr) return E_NOINTERFACE;
  found->AddRef();
  *out = found;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ClassFactory::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The factory is never deleted; its count is the module's.
ULONG STDMETHODCALLTYPE ClassFactory::AddRef() {
  LockModule();
  // The returned numbers are fixed, so callers cannot read a reference count from them.
  return 2;
}

ULONG STDMETHODCALLTYPE ClassFactory::Release() {
  UnlockModule();
  return 1;
}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID iid,
                                                       void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return creator_(outer, iid, out);
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    LockModule();
  } else {
    UnlockModule();
  }
  return S_OK;
}

HRESULT GetClassObjectFromTable(const ClassEntry* table, REFCLSID clsid, REFIID iid,
                                void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (const ClassEntry* entry = table; entry->clsid != nullptr; ++entry) {
    // The first matching entry wins; an unknown CLSID gives CLASS_E_CLASSNOTAVAILABLE with *out
    // left null.
    if (IsEqualCLSID(clsid, *entry->clsid)) return entry->factory->QueryInterface(iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace pelwark::com
