/*
 * Probes this computer for what the audio effect needs and reports the results in two status
 * records. GetApoHostStatus reads the effect's COM registration through the given RegistryAccess.
 * It then checks that the registered library, and the engine library and weights file in the same
 * directory, are regular files. It also reads the protected audio engine switch and takes
 * elevation from the process token. GetAudioEngineStatus walks a process snapshot for the audio
 * engine image, then a module snapshot of that process for the effect and engine libraries. A
 * failed allocation is caught, and the fields found so far are returned.
 */
#include "host_status.h"

#include <windows.h>
#include <tlhelp32.h>

#include <new>
#include <string>

#include "endpoint_binding_ids.h"
#include "file_handle_win.h"
#include "regular_file_win.h"
#include "win32_error.h"
#include "wide_text_lists.h"
#include "windows_path.h"

namespace pelwark {
namespace {

const wchar_t kAudioEngineImage[] = L"audiodg.exe";
const wchar_t kApoModule[] = L"pelwark_windows_apo.dll";
const wchar_t kEngineModule[] = L"nrx.dll";
const wchar_t kWeightsFile[] = L"model_weights.bin";
const wchar_t kAudioPolicyPath[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Audio";
const wchar_t kDisableProtectedAudioDg[] = L"DisableProtectedAudioDG";

// Every failure, from opening the token to reading it, reads as not elevated.
bool ProcessIsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    // The owner closes the token on both return paths.
    ScopedHandle owner(token);
    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    return GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &returned) &&
           elevation.TokenIsElevated != 0;
}

bool ReadRegisteredApoPath(RegistryAccess& registry, std::wstring& path) {
    const std::wstring key = L"SOFTWARE\\Classes\\CLSID\\" + AsciiToWide(RenderApoClsidString()) +
                             L"\\InprocServer32";
    wchar_t buffer[260] = {};
    // RegGetValueW takes the size in bytes, here 520 for 260 wide characters. A longer value fails
    // the read, and the CLSID then counts as unregistered.
    DWORD size = sizeof(buffer);
    if (registry.GetValue(HKEY_LOCAL_MACHINE, key, nullptr, RRF_RT_REG_SZ, buffer, &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    // The last character is forced to a terminator before the buffer is read as a C string.
    buffer[259] = L'\0';
    path = buffer;
    return true;
}

}  // namespace

ApoHostStatus GetApoHostStatus(RegistryAccess& registry) {
    ApoHostStatus status;
    try {
        status.elevated = ProcessIsElevated();
        std::wstring path;
        if (ReadRegisteredApoPath(registry, path)) {
            status.clsid_registered = true;
            status.apo_dll_path = WideToAscii(path);
            status.apo_dll_present = IsRegularFile(path);
            // The engine library and the weights file are looked for beside the registered effect
            // library.
            const std::wstring directory = RemoveLastWindowsPathElement(path);
            status.engine_library_present = IsRegularFile(JoinWindowsPath(directory, kEngineModule));
            status.weights_file_present = IsRegularFile(JoinWindowsPath(directory, kWeightsFile));
            // The algorithm counts as present only when both files are regular files.
            status.algorithm_present = status.engine_library_present && status.weights_file_present;
        }
        DWORD disabled = 0;
        DWORD size = sizeof(disabled);
        // Only an existing DWORD equal to exactly 1 counts as disabled. A missing value, or a
        // value of 0 or 2, gives false.
        status.protected_audio_dg_disabled =
            registry.GetValue(HKEY_LOCAL_MACHINE, kAudioPolicyPath, kDisableProtectedAudioDg,
                              RRF_RT_REG_DWORD, &disabled, &size) == ERROR_SUCCESS &&
            disabled == 1;
    } catch (const std::bad_alloc&) {
        // What was found so far stands.
    }
    return status;
}

AudioEngineStatus GetAudioEngineStatus() {
    AudioEngineStatus status;
    try {
        {
            // The inner block closes the process snapshot before the module snapshot is taken.
            ScopedHandle processes(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
            if (!processes.valid()) {
                status.error_code = HresultFromLastError();
                return status;
            }
            PROCESSENTRY32W process{};
            process.dwSize = sizeof(process);
            for (BOOL more = Process32FirstW(processes.get(), &process); more;
                 more = Process32NextW(processes.get(), &process)) {
                // The compare ignores case, and the first matching process ends the walk.
                if (EqualsNoCase(std::wstring_view(process.szExeFile), kAudioEngineImage)) {
                    status.running = true;
                    status.process_id = process.th32ProcessID;
                    break;
                }
            }
        }
        // No audio engine process means not running, with no error.
        if (!status.running) return status;

        ScopedHandle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, status.process_id));
        // The module snapshot of another process can be refused by the system. That refusal is
        // recorded as the error.
        if (!modules.valid()) {
            status.error_code = HresultFromLastError();
            return status;
        }
        MODULEENTRY32W module{};
        module.dwSize = sizeof(module);
        BOOL more = Module32FirstW(modules.get(), &module);
        // A module snapshot with no first entry is reported through the last error.
        if (!more) status.error_code = HresultFromLastError();
        for (; more; more = Module32NextW(modules.get(), &module)) {
            const std::wstring_view name(module.szModule);
            if (EqualsNoCase(name, kApoModule)) {
                status.apo_loaded = true;
                status.apo_module_path = WideToAscii(module.szExePath);
            } else if (EqualsNoCase(name, kEngineModule)) {
                status.algorithm_loaded = true;
            }
        }
    } catch (const std::bad_alloc&) {
        // What was found so far stands.
    }
    return status;
}

}  // namespace pelwark
