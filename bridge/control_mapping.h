// The platform's named file mapping, behind the few calls that ControlBridge needs. Windows uses
// page-file-backed named mappings; natively an in-process stand-in with the same naming and
// lifetime rules lets the portable code and its tests run unchanged.
#ifndef PELWARK_BRIDGE_CONTROL_MAPPING_H
#define PELWARK_BRIDGE_CONTROL_MAPPING_H

#include <cstdint>
#include <string>

namespace pelwark::control_mapping {

enum class CreateOutcome {
  Created,             // a new mapping, zero-filled
  AlreadyExisted,      // another process created it first (error 183)
  DescriptorFailed,    // the security descriptor could not be built
  MappingFailed,       // the mapping call failed
};

// Each call returns a handle (or view) or null, with the platform's error number in error.
void* OpenMapping(const std::wstring& name, uint32_t& error);
void* CreateMapping(const std::wstring& name, uint32_t size, CreateOutcome& outcome, uint32_t& error);
void* MapView(void* mapping, uint32_t size, uint32_t& error);
void UnmapView(void* view);
void CloseMapping(void* mapping);
void SleepOneMillisecond();

}  // namespace pelwark::control_mapping

#endif  // PELWARK_BRIDGE_CONTROL_MAPPING_H
