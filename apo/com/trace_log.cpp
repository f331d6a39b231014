/*
 * Formats one life-cycle line into a fixed stack buffer and writes it to two sinks: appended as
 * UTF-8 to the trace file, which is opened and closed on each call, and sent to the debugger
 * output together with the module path. Both lines go through FormatWhole, so a line that would
 * not fit is dropped rather than cut. A failure to open, format or convert only skips that sink.
 */
#include "trace_log.h"

#include <cwchar>

#include "module_state.h"

namespace pelwark::windows_apo {
namespace {

template <size_t N, class... Args>
bool FormatWhole(wchar_t (&buffer)[N], const wchar_t* format, Args... args) {
  // swprintf returns a negative value when the output and its NUL do not fit in N units, and the
  // buffer contents are then unspecified. The check also rejects a count of N or more. Emptying
  // buffer[0] means a caller that ignores false still sees no partial line.
  const int written = std::swprintf(buffer, N, format, args...);
  if (written < 0 || static_cast<size_t>(written) >= N) {
    buffer[0] = L'\0';
    return false;
  }
  return true;
}

}  // namespace

bool FormatTraceFileLine(const SYSTEMTIME& time, DWORD process_id, const wchar_t* text,
                         wchar_t (&line)[kTraceFileLineUnits]) {
  return FormatWhole(line, L"%02u:%02u:%02u.%03u pid=%lu %ls\r\n",
                     static_cast<unsigned>(time.wHour), static_cast<unsigned>(time.wMinute),
                     static_cast<unsigned>(time.wSecond),
                     static_cast<unsigned>(time.wMilliseconds),
                     static_cast<unsigned long>(process_id), text);
}

bool FormatTraceDebuggerLine(const wchar_t* text, DWORD process_id, const wchar_t* module,
                             wchar_t (&line)[kTraceDebuggerLineUnits]) {
  return FormatWhole(line, L"[Pelwark] %ls pid=%lu module=%ls\n", text,
                     static_cast<unsigned long>(process_id), module);
}

void TraceToFile(const wchar_t* text) {
  if (text == nullptr) return;
  // OPEN_ALWAYS creates the file when it is absent, and FILE_APPEND_DATA makes each write land at
  // the end. The broad share mode lets other processes keep the same file open at the same time.
  HANDLE file = CreateFileW(kTraceLogPath, FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t line[kTraceFileLineUnits];
  if (FormatTraceFileLine(now, GetCurrentProcessId(), text, line)) {
    // One UTF-16 unit becomes at most three UTF-8 bytes, so 388 units fit in 1164 bytes and the
    // conversion cannot run out of room.
    char bytes[kTraceFileLineBytes];
    const int converted = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes,
                                              static_cast<int>(sizeof(bytes)), nullptr, nullptr);
    // With -1 as the input length, the returned count includes the terminating NUL. Subtracting
    // one writes the text only. A result of 0 (failure) or 1 (empty line) writes nothing.
    if (converted > 1) {
      DWORD written = 0;
      WriteFile(file, bytes, static_cast<DWORD>(converted - 1), &written, nullptr);
    }
  }
  CloseHandle(file);
}

void TraceToDebugger(const wchar_t* text) {
  if (text == nullptr) return;
  wchar_t module[kTraceModuleNameUnits];
  const DWORD length = GetModuleFileNameW(ModuleHandleOfLibrary(), module,
                                          static_cast<DWORD>(kTraceModuleNameUnits));
  // A length equal to the buffer size means the path was truncated, so an empty module name is
  // printed instead.
  if (length == 0 || length >= kTraceModuleNameUnits) module[0] = L'\0';
  wchar_t line[kTraceDebuggerLineUnits];
  if (FormatTraceDebuggerLine(text, GetCurrentProcessId(), module, line)) {
    OutputDebugStringW(line);
  }
}

void TraceLog(const wchar_t* text) {
  TraceToFile(text);
  TraceToDebugger(text);
}

}  // namespace pelwark::windows_apo
