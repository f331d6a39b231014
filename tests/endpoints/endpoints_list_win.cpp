// Prints the active endpoints, one a line: "render|capture<TAB>id<TAB>name<TAB>default|-",
// UTF-8. Test scripts use it to learn the Windows ids of the fixture's sinks.
#include <windows.h>

#include <cstdio>

#include "endpoints.h"

int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    const pelwark::DevicesSnapshot s = pelwark::SnapshotDevices(pelwark::EndpointSelection{});
    for (const auto& [direction, list] : {std::pair{"render", &s.render}, std::pair{"capture", &s.capture}}) {
        for (const pelwark::EndpointRecord& r : *list) {
            std::printf("%s\t%s\t%s\t%s\n", direction, r.id.c_str(), r.name.c_str(),
                        r.is_default ? "default" : "-");
        }
    }
    CoUninitialize();
    return s.error_code == 0 ? 0 : 1;
}
