// The main of every test program: GoogleTest's, plus the rule that under
// CI=true a skipped test fails unless it was marked as not on this platform
// (cannot_run.h). ctest counts a skip as passed, so without this a test whose
// prerequisite went missing would leave CI unseen.
#include "support/test_main.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/cannot_run.h"

namespace testsupport {
namespace {

// Turns a skip into a failure of the same test when it ends, ahead of the
// result printer: the test ends failed, GoogleTest prints no "[  SKIPPED ]"
// line for it (which ctest would take as a skip) and the program exits
// non-zero. (A failure cannot be added while the skip is being reported:
// GoogleTest holds its lock then.)
class SkipsFailUnderCi : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { skip_.reset(); }
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.skipped() || skip_) return;
    const std::string_view message(result.message());
    if (message.find(kNotOnThisPlatform) != std::string_view::npos) return;
    skip_ = Skip{result.file_name() != nullptr ? result.file_name() : "unknown", result.line_number(),
                 std::string(message)};
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (!skip_) return;
    ADD_FAILURE_AT(skip_->file.c_str(), skip_->line)
        << "skipped, and CI=true: a test that cannot run fails (" << skip_->message << ")";
    skip_.reset();
  }

 private:
  struct Skip {
    std::string file;
    int line;
    std::string message;
  };
  std::optional<Skip> skip_;
};

}  // namespace

int RunAllTests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // GoogleTest owns it. Appended after the printer: the end of a test is
  // reported to the listeners in reverse order, so this one comes first.
  if (UnderCi()) ::testing::UnitTest::GetInstance()->listeners().Append(new SkipsFailUnderCi);
  return RUN_ALL_TESTS();
}

}  // namespace testsupport
