/*
 * Starts the running test binary again through posix_spawn, adding one variable in front of the
 * inherited environment. It returns a handle that can wait for the child's exit code.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "log/spawn_self.h"

extern char** environ;

namespace testsupport {
namespace {

class PosixChild : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override {
    // The child is waited for on destruction, so dropping the handle still reaps the child
    // process.
    if (pid_ > 0) Wait();
  }
  int Wait() override {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    // pid_ is cleared so that a second Wait, including the destructor's, returns -1 instead of
    // waiting again.
    pid_ = -1;
    // A child that was ended by a signal, rather than exiting, reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_;
};

}  // namespace

bool UnderWine() { return false; }

std::unique_ptr<ChildProcess> SpawnSelf(const std::string& gtest_filter, const std::string& env_name,
                                        const std::string& env_value) {
  std::string filter = "--gtest_filter=" + gtest_filter;
  std::string brief = "--gtest_brief=1";
  std::string disabled = "--gtest_also_run_disabled_tests";
  // On Linux this path names the running executable.
  std::string exe = "/proc/self/exe";
  std::vector<char*> argv{exe.data(), filter.data(), brief.data(), disabled.data(), nullptr};
  // The argv and envp pointers refer to these strings, so the strings must outlive the posix_spawn
  // call.
  std::vector<std::string> env_strings{env_name + "=" + env_value};
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return nullptr;
  return std::make_unique<PosixChild>(pid);
}

}  // namespace testsupport
