// In-process stand-in for named mappings where Windows is not available: blocks live in a
// name table for as long as a handle or a view holds them, like the kernel's named sections,
// and report the Windows error numbers (2 not found, 183 already exists, 8 out of memory).
#include "control_mapping.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace pelwark::control_mapping {
namespace {

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorAlreadyExists = 183;

struct Section {
  explicit Section(uint32_t bytes) : size(bytes), words(new uint64_t[(bytes + 7) / 8]()) {}
  uint32_t size;
  std::unique_ptr<uint64_t[]> words;  // zero-filled, 8-byte aligned
};

struct Handle {
  std::shared_ptr<Section> section;
};

struct Registry {
  std::mutex lock;
  std::map<std::wstring, std::weak_ptr<Section>> by_name;
  std::map<void*, std::pair<std::shared_ptr<Section>, size_t>> views;  // view -> section, map count
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void* OpenMapping(const std::wstring& name, uint32_t& error) {
  Registry& registry = TheRegistry();
  try {
    std::lock_guard<std::mutex> guard(registry.lock);
    auto found = registry.by_name.find(name);
    std::shared_ptr<Section> section = found == registry.by_name.end() ? nullptr : found->second.lock();
    if (!section) {
      error = kErrorFileNotFound;
      return nullptr;
    }
    error = 0;
    return new Handle{std::move(section)};
  } catch (const std::bad_alloc&) {
    error = kErrorNotEnoughMemory;
    return nullptr;
  }
}

void* CreateMapping(const std::wstring& name, uint32_t size, CreateOutcome& outcome, uint32_t& error) {
  Registry& registry = TheRegistry();
  try {
    std::lock_guard<std::mutex> guard(registry.lock);
    std::weak_ptr<Section>& slot = registry.by_name[name];
    std::shared_ptr<Section> section = slot.lock();
    if (section) {
      outcome = CreateOutcome::AlreadyExisted;
      error = kErrorAlreadyExists;
    } else {
      section = std::make_shared<Section>(size);
      slot = section;
      outcome = CreateOutcome::Created;
      error = 0;
    }
    return new Handle{std::move(section)};
  } catch (const std::bad_alloc&) {
    outcome = CreateOutcome::MappingFailed;
    error = kErrorNotEnoughMemory;
    return nullptr;
  }
}

void* MapView(void* mapping, uint32_t size, uint32_t& error) {
  Registry& registry = TheRegistry();
  const std::shared_ptr<Section>& section = static_cast<Handle*>(mapping)->section;
  if (size > section->size) {
    error = kErrorAccessDenied;
    return nullptr;
  }
  try {
    std::lock_guard<std::mutex> guard(registry.lock);
    void* view = section->words.get();
    auto& entry = registry.views[view];
    entry.first = section;
    ++entry.second;
    error = 0;
    return view;
  } catch (const std::bad_alloc&) {
    error = kErrorNotEnoughMemory;
    return nullptr;
  }
}

void UnmapView(void* view) {
  if (!view) return;
  Registry& registry = TheRegistry();
  std::shared_ptr<Section> last;  // released outside the lock
  std::lock_guard<std::mutex> guard(registry.lock);
  auto found = registry.views.find(view);
  if (found == registry.views.end()) return;
  if (--found->second.second == 0) {
    last = std::move(found->second.first);
    registry.views.erase(found);
  }
}

void CloseMapping(void* mapping) { delete static_cast<Handle*>(mapping); }

void SleepOneMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace pelwark::control_mapping
