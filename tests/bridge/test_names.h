// Mapping names unique to this test process, so parallel test processes never share a block.
#ifndef PELWARK_TESTS_BRIDGE_TEST_NAMES_H
#define PELWARK_TESTS_BRIDGE_TEST_NAMES_H

#include <atomic>
#include <string>

#ifdef _WIN32
#include <windows.h>
inline unsigned long TestProcessId() { return GetCurrentProcessId(); }
#else
#include <unistd.h>
inline unsigned long TestProcessId() { return static_cast<unsigned long>(getpid()); }
#endif

inline std::wstring UniqueMappingName(const wchar_t* tag) {
  static std::atomic<unsigned> counter{0};
  return L"Local\\pelwark-test-" + std::to_wstring(TestProcessId()) + L"-" + tag + L"-" +
         std::to_wstring(counter++);
}

#endif  // PELWARK_TESTS_BRIDGE_TEST_NAMES_H
