// Entry point and the two exports of the in-process COM server.
#include <windows.h>

#include "com_object.h"
#include "module_state.h"
#include "pelwark_clsids.h"
#include "pelwark_effects.h"
#include "trace_log.h"

namespace pelwark::windows_apo {
namespace {

// Each creator only forwards outer, iid and out to ComObject's CreateInstance for its own effect
// class.
HRESULT CreateRenderApo(IUnknown* outer, REFIID iid, void** out) {
  return com::ComObject<PelwarkRenderApo>::CreateInstance(outer, iid, out);
}

HRESULT CreateCaptureApo(IUnknown* outer, REFIID iid, void** out) {
  return com::ComObject<PelwarkCaptureApo>::CreateInstance(outer, iid, out);
}

com::ClassFactory g_render_factory(&CreateRenderApo);
com::ClassFactory g_capture_factory(&CreateCaptureApo);

// The trailing null pair marks the end of the table that GetClassObjectFromTable searches for
// clsid.
const com::ClassEntry kClasses[] = {
    {&CLSID_PelwarkRenderApo, &g_render_factory},
    {&CLSID_PelwarkCaptureApo, &g_capture_factory},
    {nullptr, nullptr},
};

}  // namespace

// Only process attach does anything here. The handle stored now is what ResolveAlgorithmPath later
// reads through ModuleHandleOfLibrary.
BOOL OnDllProcessAttach(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  SetModuleHandleOfLibrary(module);
  TraceToDebugger(L"DLL_PROCESS_ATTACH");
  TraceToFile(L"DLL_PROCESS_ATTACH");
  return TRUE;
}

}  // namespace pelwark::windows_apo

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  return pelwark::windows_apo::OnDllProcessAttach(module, reason, reserved);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  using namespace pelwark::windows_apo;
  const HRESULT hr = pelwark::com::GetClassObjectFromTable(kClasses, clsid, iid, out);
  TraceLog(FAILED(hr) ? L"DllGetClassObject failed" : L"DllGetClassObject ok");
  return hr;
}

STDAPI DllCanUnloadNow() {
  // S_FALSE keeps the library loaded while any module lock is counted.
  return pelwark::com::ModuleLockCount() != 0 ? S_FALSE : S_OK;
}
