// Named file mappings of Windows for the control block.
#include "control_mapping.h"

#include <windows.h>
#include <sddl.h>

namespace pelwark::control_mapping {
namespace {

// Owner, SYSTEM and LOCAL SERVICE (the audio engine) full access, authenticated users (the service)
// read/write; the medium integrity label keeps sandboxed low-integrity processes from writing.
constexpr const wchar_t* kControlMappingSddl =
    L"D:P(A;;GA;;;OW)(A;;GA;;;SY)(A;;GA;;;LS)(A;;GRGW;;;AU)S:(ML;;NW;;;ME)";

}  // namespace

void* OpenMapping(const std::wstring& name, uint32_t& error) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name.c_str());
  error = mapping ? 0 : GetLastError();
  return mapping;
}

void* CreateMapping(const std::wstring& name, uint32_t size, CreateOutcome& outcome, uint32_t& error) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kControlMappingSddl, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    error = GetLastError();
    outcome = CreateOutcome::DescriptorFailed;
    return nullptr;
  }
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, size,
                                      name.c_str());
  error = GetLastError();
  LocalFree(descriptor);
  if (!mapping) {
    outcome = CreateOutcome::MappingFailed;
    return nullptr;
  }
  outcome = error == ERROR_ALREADY_EXISTS ? CreateOutcome::AlreadyExisted : CreateOutcome::Created;
  return mapping;
}

void* MapView(void* mapping, uint32_t size, uint32_t& error) {
  void* view = MapViewOfFile(static_cast<HANDLE>(mapping), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
  error = view ? 0 : GetLastError();
  return view;
}

void UnmapView(void* view) {
  if (view) UnmapViewOfFile(view);
}

void CloseMapping(void* mapping) {
  if (mapping) CloseHandle(static_cast<HANDLE>(mapping));
}

void SleepOneMillisecond() { Sleep(1); }

}  // namespace pelwark::control_mapping
