// The engine's weights file, read whole at lock time.
#ifndef PELWARK_APO_MODEL_SIDECAR_H
#define PELWARK_APO_MODEL_SIDECAR_H

#include <cstdint>
#include <string>
#include <vector>

namespace pelwark::windows_apo {

constexpr wchar_t kModelSidecarName[] = L"model_weights.bin";
constexpr uint64_t kMaxModelSidecarBytes = 64ull * 1024 * 1024;

// Reads 1 to 64 MiB; false with a message naming the path otherwise.
bool ReadModelSidecar(const std::wstring& path, std::vector<uint8_t>& bytes, std::string& message);

}  // namespace pelwark::windows_apo

#endif
