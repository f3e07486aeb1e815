/*
 * Program entry that hands straight to RunAllTests.
 */
#include "support/test_main.h"

int main(int argc, char** argv) { return testsupport::RunAllTests(argc, argv); }
