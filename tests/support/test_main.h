#pragma once
// GoogleTest's run with the CI rule for skipped tests (test_main.cc), for a
// test program that needs a main of its own.

namespace testsupport {

int RunAllTests(int argc, char** argv);

}  // namespace testsupport
