// ControlBridge: naming rule, open/create order and the wait for another creator.
#include "control_bridge.h"

#include <new>
#include <utility>

#include "control_access.h"
#include "control_mapping.h"

namespace pelwark {
namespace {

constexpr size_t kMaxMappingNameUnits = 240;
constexpr int kLayoutPollReads = 100;

constexpr std::wstring_view kLocalPrefix = L"Local\\";
constexpr std::wstring_view kGlobalPrefix = L"Global\\";

constexpr const char* kNameRejectedMessage =
    "control mapping name must be Local\\ or Global\\ plus ASCII letters, digits, '.', '-' or '_'";
constexpr const char* kIncompatibleMessage = "existing control mapping has an incompatible layout";

bool IsNameCharacter(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         c == L'.' || c == L'-' || c == L'_';
}

// Messages never throw: an allocation failure leaves the message empty.
void SetMessage(std::string& message, const char* text) {
  try {
    message = text;
  } catch (const std::bad_alloc&) {
    message.clear();
  }
}

void SetErrorMessage(std::string& message, const char* text, uint32_t error) {
  try {
    message = text;
    message += std::to_string(error);
  } catch (const std::bad_alloc&) {
    message.clear();
  }
}

// Polls the magic of a block that another process created, 1 ms apart.
bool AwaitCompatibleBlock(ControlBlock* block) {
  for (int read = 0; read < kLayoutPollReads; ++read) {
    switch (InspectControlBlock(block)) {
      case ControlBlockLayout::Compatible:
        return true;
      case ControlBlockLayout::Incompatible:
        return false;
      case ControlBlockLayout::NotReady:
        if (read + 1 < kLayoutPollReads) control_mapping::SleepOneMillisecond();
        break;
    }
  }
  return false;
}

}  // namespace

bool IsValidControlMappingName(std::wstring_view name) {
  if (name.size() > kMaxMappingNameUnits) return false;
  std::wstring_view rest;
  if (name.substr(0, kLocalPrefix.size()) == kLocalPrefix) {
    rest = name.substr(kLocalPrefix.size());
  } else if (name.substr(0, kGlobalPrefix.size()) == kGlobalPrefix) {
    rest = name.substr(kGlobalPrefix.size());
  } else {
    return false;
  }
  if (rest.empty()) return false;
  for (wchar_t c : rest) {
    if (!IsNameCharacter(c)) return false;
  }
  return true;
}

ControlBridge::~ControlBridge() { Close(); }

ControlBridge::ControlBridge(ControlBridge&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      view_(std::exchange(other.view_, nullptr)),
      name_(std::move(other.name_)) {
  other.name_.clear();
}

ControlBridge& ControlBridge::operator=(ControlBridge&& other) noexcept {
  if (this != &other) {
    Close();
    mapping_ = std::exchange(other.mapping_, nullptr);
    view_ = std::exchange(other.view_, nullptr);
    name_ = std::move(other.name_);
    other.name_.clear();
  }
  return *this;
}

void ControlBridge::Close() {
  if (view_) control_mapping::UnmapView(view_);
  if (mapping_) control_mapping::CloseMapping(mapping_);
  view_ = nullptr;
  mapping_ = nullptr;
  name_.clear();
}

bool ControlBridge::OpenOrCreate(std::wstring_view name, bool create, std::string& message) {
  // Copied before Close: the name may be this bridge's own (reopening by Name()).
  std::wstring owned_name;
  bool copied = true;
  try {
    owned_name.assign(name);
  } catch (const std::bad_alloc&) {
    copied = false;
  }
  Close();
  if (!copied) {
    SetMessage(message, "out of memory");
    return false;
  }
  if (!IsValidControlMappingName(owned_name)) {
    SetMessage(message, kNameRejectedMessage);
    return false;
  }

  // Open first: only a block that does not exist yet is created (and given the defaults).
  uint32_t error = 0;
  bool created = false;
  void* mapping = control_mapping::OpenMapping(owned_name, error);
  if (!mapping) {
    if (!create) {
      SetErrorMessage(message, "OpenFileMappingW failed with error ", error);
      return false;
    }
    control_mapping::CreateOutcome outcome = control_mapping::CreateOutcome::MappingFailed;
    mapping = control_mapping::CreateMapping(owned_name, kControlBlockSize, outcome, error);
    if (outcome == control_mapping::CreateOutcome::DescriptorFailed) {
      SetErrorMessage(message, "unable to create the control mapping security descriptor: ", error);
      return false;
    }
    if (!mapping) {
      SetErrorMessage(message, "CreateFileMappingW failed with error ", error);
      return false;
    }
    // Already existing means another process won the race in between: open it as it stands.
    created = outcome == control_mapping::CreateOutcome::Created;
  }

  void* view = control_mapping::MapView(mapping, kControlBlockSize, error);
  if (!view) {
    control_mapping::CloseMapping(mapping);
    SetErrorMessage(message, "MapViewOfFile failed with error ", error);
    return false;
  }
  ControlBlock* block = static_cast<ControlBlock*>(view);
  if (created) {
    WriteInitialControlBlock(block);
  } else if (!AwaitCompatibleBlock(block)) {
    control_mapping::UnmapView(view);
    control_mapping::CloseMapping(mapping);
    SetMessage(message, kIncompatibleMessage);
    return false;
  }

  mapping_ = mapping;
  view_ = block;
  name_ = std::move(owned_name);
  SetMessage(message, created ? "created shared control bridge" : "opened shared control bridge");
  return true;
}

}  // namespace pelwark
