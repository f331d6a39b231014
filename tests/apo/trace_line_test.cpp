// The trace sinks' line limits: a line too long for one sink is dropped there, not cut.
#include <gtest/gtest.h>

#include <string>

#include "trace_log.h"

namespace pelwark::windows_apo {
namespace {

TEST(TraceLine, EachSinkDropsOnlyWhatDoesNotFitIt) {
  SYSTEMTIME time{};
  time.wHour = 7;
  time.wMinute = 5;
  time.wSecond = 3;
  time.wMilliseconds = 9;
  wchar_t file_line[kTraceFileLineUnits];
  ASSERT_TRUE(FormatTraceFileLine(time, 4242, L"Initialize render", file_line));
  EXPECT_STREQ(file_line, L"07:05:03.009 pid=4242 Initialize render\r\n");
  wchar_t debugger_line[kTraceDebuggerLineUnits];
  ASSERT_TRUE(FormatTraceDebuggerLine(L"Initialize render", 4242, L"C:\\x.dll", debugger_line));
  EXPECT_STREQ(debugger_line, L"[Pelwark] Initialize render pid=4242 module=C:\\x.dll\n");

  // "07:05:03.009 pid=4242 " is 22 units and the line end 2: 363 units of text fill the
  // 387 a file line may hold.
  const std::wstring fits_file(363, L'x');
  const std::wstring too_long_for_file(364, L'x');
  EXPECT_TRUE(FormatTraceFileLine(time, 4242, fits_file.c_str(), file_line));
  EXPECT_FALSE(FormatTraceFileLine(time, 4242, too_long_for_file.c_str(), file_line));
  // The debugger line of the same text is longer than its 323 units.
  const std::wstring module = L"C:\\m.dll";
  EXPECT_FALSE(FormatTraceDebuggerLine(fits_file.c_str(), 4242, module.c_str(), debugger_line));
  // "[Pelwark] " 10 + " pid=4242 module=C:\m.dll" 25 + "\n" 1: 287 units of text fit.
  const std::wstring fits_debugger(287, L'y');
  EXPECT_TRUE(FormatTraceDebuggerLine(fits_debugger.c_str(), 4242, module.c_str(), debugger_line));
  EXPECT_FALSE(FormatTraceDebuggerLine((fits_debugger + L"y").c_str(), 4242, module.c_str(),
                                       debugger_line));
  EXPECT_TRUE(FormatTraceFileLine(time, 4242, fits_debugger.c_str(), file_line));
}

}  // namespace
}  // namespace pelwark::windows_apo
