// pelwark_control_demo: the local control service for the footstep effect.
#include <cstdio>

#include "control_service_win.h"

int main(int argc, char** argv) {
    // Failure messages go out at once, whatever happens next.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return pelwark::RunControlService(argc, argv, pelwark::SystemStartupCalls());
}
