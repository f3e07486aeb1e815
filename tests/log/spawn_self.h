#pragma once
// Starts this test executable again as a child process, running only the
// tests that `gtest_filter` selects (disabled ones too), with one extra
// environment variable.

#include <memory>
#include <string>

namespace testsupport {

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Blocks until the child ends; its exit code, or -1.
  virtual int Wait() = 0;
};

// True when the Windows build runs under Wine. Wine appends to a file by
// taking its size and writing there (fstat + pwrite), so concurrent appends
// of two writers can overwrite each other there; Windows itself appends each
// write whole.
bool UnderWine();

std::unique_ptr<ChildProcess> SpawnSelf(const std::string& gtest_filter, const std::string& env_name,
                                        const std::string& env_value);

}  // namespace testsupport
