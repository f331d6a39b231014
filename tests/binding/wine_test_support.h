// Helpers of the Wine tests: child processes, scratch paths and unique endpoint GUIDs.
#pragma once

#include <windows.h>

#include <string>

namespace pelwark::test {

// Starts a command line inside this Wine prefix with its standard output and error on a pipe;
// returns the pipe's read end (the caller closes it and the process handles), or nullptr.
HANDLE StartWithOutputPipe(const std::wstring& command_line, DWORD creation_flags,
                           PROCESS_INFORMATION& process);

// Runs a command line inside this Wine prefix, gathering standard output; returns the exit code,
// or -1 when it could not be started or did not end within the timeout.
int RunCommand(const std::wstring& command_line, std::string* output = nullptr,
               DWORD timeout_ms = 30000);

// Directory of this test program (the build's bin directory), without a trailing separator.
std::wstring ProgramDirectory();

// The whole of a file that other processes may be writing; empty when it cannot be opened.
std::string ReadSharedFile(const std::wstring& path);

// UTF-8 of UTF-16 text (what a test compares with a program's narrow output).
std::string Utf8Of(const std::wstring& text);

// A fresh GUID in braces, upper-case digits.
std::string NewGuidText();

// Text of an HRESULT for failure messages.
std::string HresultText(HRESULT hr);

}  // namespace pelwark::test
