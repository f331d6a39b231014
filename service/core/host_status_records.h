// What the host probes report about the effect's installation and the audio engine process.
#pragma once

#include <cstdint>
#include <string>

namespace pelwark {

struct ApoHostStatus {
    bool elevated = false;                     // the service's process token is elevated
    bool clsid_registered = false;             // the render class's InprocServer32 path was read
    bool protected_audio_dg_disabled = false;  // "DisableProtectedAudioDG" is the DWORD 1
    bool apo_dll_present = false;              // the registered path names a regular file
    bool algorithm_present = false;            // nrx.dll and model_weights.bin lie beside it
    std::string apo_dll_path;                  // registered path, narrowed; empty when not read
    // Each of the two engine files on its own, so that a page can name the one that is missing.
    bool engine_library_present = false;       // nrx.dll lies beside the registered library
    bool weights_file_present = false;         // model_weights.bin lies beside it
};

struct AudioEngineStatus {
    bool running = false;           // a process "audiodg.exe" was found
    std::uint32_t process_id = 0;   // its id, 0 when not found
    bool apo_loaded = false;        // "pelwark_windows_apo.dll" is loaded in it
    bool algorithm_loaded = false;  // "nrx.dll" is loaded in it
    std::string apo_module_path;    // full path of the effect library module, narrowed
    std::int32_t error_code = 0;    // HRESULT of a failed process or module snapshot
};

}  // namespace pelwark
