/*
 * Checks that the library reports major version 1 and that a thread can be started and joined.
 */
#include <gtest/gtest.h>
#include <thread>
#include "nrx.h"
TEST(Smoke, Version) { int a=0,b=0,c=0; nrx_get_version(&a,&b,&c); EXPECT_EQ(a,1); std::thread t([]{}); t.join(); }
