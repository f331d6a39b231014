// A small in-process COM server layer: module lock count, interface tables, reference
// counted objects (optionally aggregated) and class factories.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <new>
#include <utility>

namespace pelwark::com {

// The module's lock count: live objects, outstanding class-factory references and server
// locks. The library may be unloaded only while it is 0.
void LockModule();
void UnlockModule();
LONG ModuleLockCount();

// One interface an object answers to: its id and how to reach it from the object.
struct InterfaceEntry {
  const IID* iid;
  IUnknown* (*cast)(void* object);
};

template <class Object, class Interface>
IUnknown* CastToInterface(void* object) {
  return static_cast<Interface*>(static_cast<Object*>(object));
}

// Looks iid up in a table that ends with a null iid; the first entry also answers
// IID_IUnknown. The interface handed out is AddRef'd through its own vtable.
HRESULT QueryInterfaceFromTable(void* object, const InterfaceEntry* table, REFIID iid,
                                void** out);

// Reference count and outer unknown of one object. The concrete class derives from this
// and from its interfaces and defines InternalQueryInterface; ComObject supplies IUnknown.
class ComObjectRoot {
 public:
  ComObjectRoot() = default;
  ComObjectRoot(const ComObjectRoot&) = delete;
  ComObjectRoot& operator=(const ComObjectRoot&) = delete;

 protected:
  ULONG InternalAddRef() { return static_cast<ULONG>(InterlockedIncrement(&ref_count_)); }
  ULONG InternalRelease() { return static_cast<ULONG>(InterlockedDecrement(&ref_count_)); }

  IUnknown* outer_ = nullptr;

 private:
  LONG ref_count_ = 0;
};

// The creatable object: IUnknown delegates to the outer object when aggregated; the
// aggregator holds the inner, non-delegating IUnknown instead.
template <class T>
class ComObject final : public T {
 public:
  // COM creation rules: aggregation only through IID_IUnknown; nothing leaks on failure.
  template <class... Args>
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out, Args&&... args) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    ComObject* object = nullptr;
    try {
      object = new ComObject(outer, std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (outer != nullptr) {
      object->inner_.AddRef();
      *out = static_cast<IUnknown*>(&object->inner_);
      return S_OK;
    }
    object->InternalAddRef();
    const HRESULT hr = object->InternalQueryInterface(iid, out);
    object->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (this->outer_ != nullptr) return this->outer_->QueryInterface(iid, out);
    return this->InternalQueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    if (this->outer_ != nullptr) return this->outer_->AddRef();
    return this->InternalAddRef();
  }
  ULONG STDMETHODCALLTYPE Release() override {
    if (this->outer_ != nullptr) return this->outer_->Release();
    return NonDelegatingRelease();
  }

 private:
  template <class... Args>
  explicit ComObject(IUnknown* outer, Args&&... args)
      : T(std::forward<Args>(args)...), inner_(this) {
    this->outer_ = outer;
    LockModule();
  }

  // The object's own count, shared by the plain Release and the aggregator's inner unknown.
  // The module lock goes only after every destructor has run (they stop threads and free
  // libraries): until then a host must not be told that the library can be unloaded.
  ULONG NonDelegatingRelease() {
    const ULONG count = this->InternalRelease();
    if (count == 0) {
      delete this;
      UnlockModule();
    }
    return count;
  }

  // The non-delegating IUnknown that an aggregator owns.
  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(ComObject* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      if (out == nullptr) return E_POINTER;
      if (IsEqualIID(iid, IID_IUnknown)) {
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      return owner_->InternalQueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_->InternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_->NonDelegatingRelease(); }

   private:
    ComObject* owner_;
  };

  InnerUnknown inner_;
};

// A class factory that lives as long as the module: every outside reference to it and
// every server lock holds a module lock.
class ClassFactory final : public IClassFactory {
 public:
  using Creator = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

  explicit ClassFactory(Creator creator) : creator_(creator) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  Creator creator_;
};

// One creatable class of the module.
struct ClassEntry {
  const CLSID* clsid;
  ClassFactory* factory;
};

// DllGetClassObject over a table ending with a null clsid.
HRESULT GetClassObjectFromTable(const ClassEntry* table, REFCLSID clsid, REFIID iid,
                                void** out);

}  // namespace pelwark::com
