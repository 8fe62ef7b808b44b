#pragma once

namespace olvo::test {

// Prepares the process before any test runs: a private HOME and
// XDG_RUNTIME_DIR (mode 0700) so that Qt, Mesa and Pulse never write into the
// developer's own folders, the offscreen Qt platform, and the variables that
// the test services wrote when CTest started them (DISPLAY, PULSE_SERVER,
// DBUS_SESSION_BUS_ADDRESS, the RTMP ports, ...) of the services the test
// names in OLVO_TEST_SERVICES.
void prepareTestEnvironment();

} // namespace olvo::test
