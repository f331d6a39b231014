// The library's life-cycle trace: one line per event in the trace file (opened and closed
// per line, appended by every process that loads the library) and one in the debugger
// output. Never called on the real-time path.
#pragma once

#include <windows.h>

namespace pelwark::windows_apo {

inline constexpr wchar_t kTraceLogPath[] = L"C:\\ProgramData\\Pelwark\\apo-trace.log";
inline constexpr size_t kTraceFileLineUnits = 388;      // line end and NUL included
inline constexpr size_t kTraceFileLineBytes = 1164;     // the line in UTF-8
inline constexpr size_t kTraceDebuggerLineUnits = 324;  // NUL included
inline constexpr size_t kTraceModuleNameUnits = 260;

// "%02u:%02u:%02u.%03u pid=%lu %ls\r\n"; false when the line does not fit (it is then
// dropped, never cut).
bool FormatTraceFileLine(const SYSTEMTIME& time, DWORD process_id, const wchar_t* text,
                         wchar_t (&line)[kTraceFileLineUnits]);
// "[Pelwark] %ls pid=%lu module=%ls\n"; false when it does not fit.
bool FormatTraceDebuggerLine(const wchar_t* text, DWORD process_id, const wchar_t* module,
                             wchar_t (&line)[kTraceDebuggerLineUnits]);

void TraceToFile(const wchar_t* text);
void TraceToDebugger(const wchar_t* text);

// Both sinks, file first. Failures are silent: the traced operation goes on.
void TraceLog(const wchar_t* text);

}  // namespace pelwark::windows_apo
