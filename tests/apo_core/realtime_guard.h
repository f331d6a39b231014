// A thread-local guard for the real-time path: while a RealTimeScope is alive on a thread, every
// call of malloc, free, operator new/delete or pthread_mutex_lock on that thread is counted as a
// violation. The test program interposes those functions (native builds only).
#ifndef PELWARK_TESTS_APO_CORE_REALTIME_GUARD_H
#define PELWARK_TESTS_APO_CORE_REALTIME_GUARD_H

#include <cstdint>

namespace apo_test {

class RealTimeScope {
public:
    RealTimeScope();
    ~RealTimeScope();
    RealTimeScope(const RealTimeScope&) = delete;
    RealTimeScope& operator=(const RealTimeScope&) = delete;
};

// Violations on this thread so far, and the name of the last function that was reached.
uint64_t RealTimeViolations();
const char* LastRealTimeViolation();

}  // namespace apo_test

#endif
