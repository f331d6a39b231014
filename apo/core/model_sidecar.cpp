#include "model_sidecar.h"

#include "file_access.h"
#include "path_text.h"

namespace pelwark::windows_apo {

bool ReadModelSidecar(const std::wstring& path, std::vector<uint8_t>& bytes, std::string& message) {
    InputFile file;
    if (!file.Open(path)) {
        message = "NRX model sidecar not found: " + NarrowPathText(path);
        return false;
    }
    uint64_t size = 0;
    if (!file.Size(size) || size < 1 || size > kMaxModelSidecarBytes) {
        message = "NRX model sidecar has an invalid size: " + NarrowPathText(path);
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    if (!file.ReadFromStart(bytes.data(), bytes.size())) {
        bytes.clear();
        message = "Unable to read NRX model sidecar: " + NarrowPathText(path);
        return false;
    }
    return true;
}

}  // namespace pelwark::windows_apo
