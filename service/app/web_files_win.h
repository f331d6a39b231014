// The four web UI files, read once from the web root and stamped with the start time.
#pragma once

#include <string>

#include "web_ui_texts.h"

namespace pelwark {

// The "web" directory beside the executable, where the build puts the UI.
std::wstring DefaultWebRoot();

// Reads the files in their order; false at the first one that is missing, unreadable or empty,
// with its joined path in failed_path. The two HTML pages get the same stamp.
bool LoadWebUiTexts(const std::wstring& web_root, WebUiTexts& texts, std::wstring& failed_path);

}  // namespace pelwark
