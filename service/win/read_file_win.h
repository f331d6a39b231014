// Whole-file reads: the web files at start-up and preset files.
#pragma once

#include <cstddef>
#include <string>

#include "service_files.h"

namespace pelwark {

// All the file's bytes; empty when it cannot be opened or read (callers treat that like an
// empty file). Other processes may keep the file open meanwhile.
std::string ReadFileToString(const std::wstring& path);

// The same with a size limit: Failed when the file is larger than max_bytes or cannot be read,
// NotFound when it does not exist.
FileResult ReadFileLimited(const std::wstring& path, size_t max_bytes, std::string& bytes);

}  // namespace pelwark
