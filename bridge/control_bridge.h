// ControlBridge: the owner of one mapped view of the named control block.
#ifndef PELWARK_BRIDGE_CONTROL_BRIDGE_H
#define PELWARK_BRIDGE_CONTROL_BRIDGE_H

#include <string>
#include <string_view>

#include "control_block.h"

namespace pelwark {

// "Local\" or "Global\" (case-sensitive), then 1 or more ASCII letters, digits, '.', '-' or '_',
// at most 240 UTF-16 units in all.
bool IsValidControlMappingName(std::wstring_view name);

class ControlBridge {
 public:
  ControlBridge() = default;
  ~ControlBridge();
  ControlBridge(ControlBridge&& other) noexcept;
  ControlBridge& operator=(ControlBridge&& other) noexcept;
  ControlBridge(const ControlBridge&) = delete;
  ControlBridge& operator=(const ControlBridge&) = delete;

  // Opens the named block, or with create also creates it (writing the defaults) when it does not
  // exist yet. Closes whatever the bridge held first; message is replaced in every outcome, and a
  // failure leaves the bridge closed. May sleep up to about 100 ms while another creator finishes.
  bool OpenOrCreate(std::wstring_view name, bool create, std::string& message);
  bool Create(std::wstring_view name, std::string& message) { return OpenOrCreate(name, true, message); }
  bool Open(std::wstring_view name, std::string& message) { return OpenOrCreate(name, false, message); }
  void Close();

  bool IsOpen() const { return view_ != nullptr; }
  // The mapped block; null when closed. Use it through the readers and writers of control_access.h.
  ControlBlock* Block() const { return view_; }
  const std::wstring& Name() const { return name_; }

 private:
  void* mapping_ = nullptr;  // HANDLE of the file mapping
  ControlBlock* view_ = nullptr;
  std::wstring name_;
};

}  // namespace pelwark

#endif  // PELWARK_BRIDGE_CONTROL_BRIDGE_H
