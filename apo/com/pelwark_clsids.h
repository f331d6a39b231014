// Class ids of the two effects, shared by the library, its tests and the stand-in host.
#pragma once

#include <windows.h>

namespace pelwark::windows_apo {

// {631D9145-CACF-44D7-861B-5D82ADD8C84F}
inline constexpr CLSID CLSID_PelwarkRenderApo = {
    0x631D9145, 0xCACF, 0x44D7, {0x86, 0x1B, 0x5D, 0x82, 0xAD, 0xD8, 0xC8, 0x4F}};
// {5E89CE73-A7B5-4CFC-A121-EAB82E7B81FB}
inline constexpr CLSID CLSID_PelwarkCaptureApo = {
    0x5E89CE73, 0xA7B5, 0x4CFC, {0xA1, 0x21, 0xEA, 0xB8, 0x2E, 0x7B, 0x81, 0xFB}};

}  // namespace pelwark::windows_apo
