// The COM module through the real library: exports, class objects, unload rules.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "apo_test_support.h"
#include "pelwark_clsids.h"

namespace pelwark::apo_test {
namespace {

using windows_apo::CLSID_PelwarkCaptureApo;
using windows_apo::CLSID_PelwarkRenderApo;

// Reads the export names straight from the loaded image: the DOS header's e_lfanew leads to the NT
// headers, read in the 64-bit layout, whose export entry gives the directory, and each
// AddressOfNames entry is an offset from the module base to a name string. A module with no export
// directory yields an empty set.
std::set<std::string> ExportedNames(HMODULE module) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::set<std::string> names;
  // A zero address means there is no export table, so the set stays empty and the unnamed-export
  // check below is never reached.
  if (entry.VirtualAddress == 0) return names;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* name_offsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    names.insert(reinterpret_cast<const char*>(base + name_offsets[i]));
  }
  // NumberOfFunctions counts every slot of the address table, so any surplus over NumberOfNames is
  // an export reachable only by ordinal, which the name set cannot show.
  EXPECT_EQ(exports->NumberOfFunctions, exports->NumberOfNames) << "unnamed exports";
  return names;
}

// Comparing whole sets fails on an extra export as well as on a missing one; order does not
// matter.
TEST(ApoModule, ExportsExactlyTheTwoComEntryPoints) {
  ScratchDirectory dir(EngineBeside::None);
  EffectLibrary library(dir.LibraryPath());
  ASSERT_TRUE(library.Loaded());
  EXPECT_EQ(ExportedNames(library.Module()),
            (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject"}));
}

// The first call passes an interface ID where a class ID belongs, so DllGetClassObject must answer
// CLASS_E_CLASSNOTAVAILABLE for any class it does not serve.
TEST(ApoModule, UnknownClassIsRefusedAndKnownClassesHaveTheirRecords) {
  ScratchDirectory dir(EngineBeside::None);
  EffectLibrary library(dir.LibraryPath());
  IClassFactory* factory = nullptr;
  EXPECT_EQ(library.GetClassObject(IID_IAudioProcessingObject, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);

  // Pairs each served class with the friendly name its registration record must carry.
  struct Case {
    const CLSID* clsid;
    const wchar_t* name;
  };
  for (const Case& c : {Case{&CLSID_PelwarkRenderApo, L"Pelwark Footstep Enhancement Render APO"},
                        Case{&CLSID_PelwarkCaptureApo, L"Pelwark Capture Pass-Through APO"}}) {
    IAudioProcessingObject* apo = nullptr;
    ASSERT_EQ(library.Create(*c.clsid, &apo), S_OK);
    APO_REG_PROPERTIES* props = nullptr;
    ASSERT_EQ(apo->GetRegistrationProperties(&props), S_OK);
    EXPECT_TRUE(IsEqualCLSID(props->clsid, *c.clsid));
    EXPECT_EQ(props->Flags, 14);
    EXPECT_STREQ(props->szFriendlyName, c.name);
    EXPECT_EQ(props->u32MajorVersion, 1u);
    EXPECT_EQ(props->u32MaxInputConnections, 1u);
    EXPECT_EQ(props->u32MaxInstances, 0xFFFFFFFFu);
    EXPECT_EQ(props->u32NumAPOInterfaces, 1u);
    EXPECT_TRUE(IsEqualIID(props->iidAPOInterfaceList[0], IID_IAudioProcessingObject));
    // Freeing with CoTaskMemFree requires the record to be one block from the COM task allocator.
    CoTaskMemFree(props);
    // A null out pointer must be reported as E_POINTER rather than written through.
    EXPECT_EQ(apo->GetRegistrationProperties(nullptr), E_POINTER);
    // Every interface of the effect, and the same identity through each.
    for (const IID* iid : {&IID_IAudioProcessingObjectRT, &IID_IAudioProcessingObjectConfiguration,
                           &IID_IAudioSystemEffects, &IID_IAudioSystemEffects2,
                           &IID_IAudioSystemEffects3}) {
      // Each QueryAs adds a reference, which is why three Releases follow. Every interface must
      // lead back to one IUnknown pointer, because COM compares object identity through IUnknown.
      IUnknown* other = QueryAs<IUnknown>(apo, *iid);
      ASSERT_NE(other, nullptr);
      IUnknown* identity = QueryAs<IUnknown>(other, IID_IUnknown);
      IUnknown* apo_identity = QueryAs<IUnknown>(apo, IID_IUnknown);
      EXPECT_EQ(identity, apo_identity);
      identity->Release();
      apo_identity->Release();
      other->Release();
    }
    // The effect object must not also answer as its own class factory.
    EXPECT_EQ(QueryAs<IUnknown>(apo, IID_IClassFactory), nullptr);
    apo->Release();
  }
}

// Traces the module-wide count: the factory alone gives S_FALSE. After the factory is released,
// the object and the server lock still give S_FALSE, and the lock alone still does. Only when the
// lock is dropped and the second factory released does it give S_OK.
TEST(ApoModule, CanUnloadOnlyWithoutObjectsFactoriesOrServerLocks) {
  ScratchDirectory dir(EngineBeside::None);
  EffectLibrary library(dir.LibraryPath());
  EXPECT_EQ(library.CanUnloadNow(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(library.GetClassObject(CLSID_PelwarkRenderApo, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(library.CanUnloadNow(), S_FALSE);  // the factory reference
  IAudioProcessingObject* apo = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IAudioProcessingObject,
                                    reinterpret_cast<void**>(&apo)),
            S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(library.CanUnloadNow(), S_FALSE);  // object and server lock
  apo->Release();
  EXPECT_EQ(library.CanUnloadNow(), S_FALSE);  // server lock
  // The lock is released through a different factory, which works only because the server lock
  // count belongs to the module and not to any one factory.
  ASSERT_EQ(library.GetClassObject(CLSID_PelwarkRenderApo, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

// A host may free unused libraries on another thread: the library must not call itself
// unloadable while the last Release is still running its code. The render effect's destructor
// stops the capture worker and frees the engine; the engine still being loaded when the module
// answers S_OK means destruction was still under way.
TEST(ApoModule, CanUnloadNowWaitsForTheLastReleaseToFinish) {
  // Created first so that its environment variable names the control map before the effect object
  // exists and reads it.
  TestControlBlock block;
  // The engine and weights sit beside the copy, so the render effect loads nrx.dll and destroying
  // it has real work to do.
  ScratchDirectory dir(EngineBeside::EngineAndWeights);
  EffectLibrary library(dir.LibraryPath());
  IAudioProcessingObject* apo = nullptr;
  ASSERT_EQ(library.Create(CLSID_PelwarkRenderApo, &apo), S_OK);
  ASSERT_EQ(InitializeAndLock(apo, CLSID_PelwarkRenderApo, 48000.0f, 2, 480), S_OK);
  ASSERT_NE(GetModuleHandleW(L"nrx.dll"), nullptr);
  // Once the worker has armed, the destructor's work is stopping it and freeing the engine.
  for (int i = 0; i < 2000 && block.Read().capture_state != kCaptureStateArmed; ++i) Sleep(10);

  // The main thread waits on this flag, so the final Release is certain to overlap the poller's
  // calls.
  std::atomic<bool> polling{false};
  std::atomic<bool> released{false};
  int unloadable_while_destroying = 0;
  std::thread poller([&] {
    while (!released.load()) {
      polling.store(true);
      // S_OK while nrx.dll is still mapped means the module claimed to be unloadable before the
      // destructor finished.
      if (library.CanUnloadNow() == S_OK && GetModuleHandleW(L"nrx.dll") != nullptr) {
        ++unloadable_while_destroying;
      }
      std::this_thread::yield();
    }
  });
  while (!polling.load()) Sleep(0);
  apo->Release();
  released.store(true);
  poller.join();
  EXPECT_EQ(unloadable_while_destroying, 0);
  // After the join the engine must be unloaded, which shows the destructor ran to completion.
  EXPECT_EQ(GetModuleHandleW(L"nrx.dll"), nullptr);
  EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

// A stand-in outer object that owns the effect's inner unknown.
class Outer : public IUnknown {
 public:
  // Receives the inner unknown from CreateInstance; its reference is released at the end of the
  // test.
  IUnknown* inner = nullptr;
  // Starts at 1 for the stack object itself; Release never deletes, so the count only records what
  // the inner object does to it.
  LONG refs = 1;
  // IUnknown is answered by the outer object, so identity stays with the outer. Every other
  // interface is delegated to the inner unknown, whose returned interfaces must count their
  // references on the outer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(ApoModule, AggregationOnlyThroughIUnknown) {
  ScratchDirectory dir(EngineBeside::None);
  EffectLibrary library(dir.LibraryPath());
  IClassFactory* factory = nullptr;
  ASSERT_EQ(library.GetClassObject(CLSID_PelwarkCaptureApo, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
            S_OK);
  Outer outer;
  // Preset to a non-null value so the test can see that a refused CreateInstance clears the out
  // pointer.
  void* object = reinterpret_cast<void*>(1);
  // With an outer object, any interface other than IUnknown must be refused, since the outer needs
  // the inner unknown to control the object's lifetime.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IAudioProcessingObject, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);

  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  factory->Release();
  // Interfaces reached through the inner object count on the outer one.
  IAudioProcessingObject* apo = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IAudioProcessingObject, reinterpret_cast<void**>(&apo)), S_OK);
  // One reference from construction plus one taken by the interface reached through the inner
  // object.
  EXPECT_EQ(outer.refs, 2);
  IUnknown* identity = QueryAs<IUnknown>(apo, IID_IUnknown);
  // Identity through the aggregated interface is the outer object, not the effect.
  EXPECT_EQ(identity, &outer);
  identity->Release();
  apo->Release();
  EXPECT_EQ(outer.refs, 1);
  // The inner unknown still holds the object, so the module stays loaded.
  EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
  // The inner unknown's own count drops to zero here, which destroys the object and lets the
  // module report S_OK.
  EXPECT_EQ(outer.inner->Release(), 0u);
  EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace pelwark::apo_test
