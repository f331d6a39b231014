/*
 * Two helpers for the endpoint hold tool: one prints a failed step with its HRESULT in hexadecimal
 * and returns exit code 1, the other tells whether a mix format carries IEEE float samples.
 */
#include "hold_helpers.h"

#include <cstdint>
#include <iostream>

namespace pelwark::endpoint_hold {
namespace {

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
constexpr GUID kSubtypeIeeeFloat = {0x00000003, 0x0000, 0x0010,
                                    {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// cbSize of WAVEFORMATEXTENSIBLE's extra fields, up to and including SubFormat.
constexpr WORD kExtensibleExtraBytes = 22;

}  // namespace

int ReportHresultFailure(const wchar_t* step, HRESULT hr) {
    std::wcerr << step << L" failed (HRESULT 0x" << std::hex
               << static_cast<unsigned long>(static_cast<std::uint32_t>(hr)) << std::dec << L")\n";
    return 1;
}

bool MixFormatIsFloat(const WAVEFORMATEX* format) {
    if (!format) return false;
    if (format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
    // Extensible formats whose cbSize is too small to hold SubFormat are rejected before the cast
    // below reads it.
    if (format->wFormatTag != WAVE_FORMAT_EXTENSIBLE || format->cbSize < kExtensibleExtraBytes) {
        return false;
    }
    const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
    return IsEqualGUID(extensible->SubFormat, kSubtypeIeeeFloat) != FALSE;
}

}  // namespace pelwark::endpoint_hold
