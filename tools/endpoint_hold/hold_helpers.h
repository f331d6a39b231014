// The two small helpers of pelwark_endpoint_hold's main function.
#pragma once

#include <windows.h>
#include <mmreg.h>

namespace pelwark::endpoint_hold {

// Writes "<step> failed (HRESULT 0x<hex>)" to standard error; returns 1, the exit code.
int ReportHresultFailure(const wchar_t* step, HRESULT hr);

// IEEE float, plain or as WAVE_FORMAT_EXTENSIBLE with the float sub-format; bit depth unchecked.
bool MixFormatIsFloat(const WAVEFORMATEX* format);

}  // namespace pelwark::endpoint_hold
