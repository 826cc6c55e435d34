// What a check can leave changed in its process is seen, so that the next
// check in a shared child runs in a new one instead.
#include "support/process_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/scratch_folder.h"

namespace testing_support {
namespace {

// Each row makes one change, expects exactly one report of it, then undoes it so the next row
// starts from its own baseline.
TEST(ProcessStateTest, EachChangeACheckCanLeaveIsSeen) {
  const ScratchFolder folder;
  // Declared ahead of the table because the Thread row's lambdas hold both by reference.
  std::atomic<bool> stop{false};
  std::thread left;
  const struct {
    const char* name;
    std::function<void()> change;
    std::function<void()> undo;
    const char* said;
  } rows[] = {
    {"WorkingFolder", [&] { std::filesystem::current_path(folder.Path()); },
     nullptr, "the working folder"},
#if defined(_WIN32)
    {"Environment", [] { _putenv("KX9_LEFT=1"); }, [] { _putenv("KX9_LEFT="); },
     "the environment"},
#else
    {"Environment", [] { setenv("KX9_LEFT", "1", 1); },
     [] { unsetenv("KX9_LEFT"); }, "the environment"},
#endif
    {"Rounding", [] { std::fesetround(FE_UPWARD); },
     [] { std::fesetround(FE_TONEAREST); }, "the floating-point control"},
    {"Thread",
     [&] {
       // The loop keeps this thread running until the undo step, so it still exists when the
       // second state is taken.
       left = std::thread([&] {
         while (!stop)
           std::this_thread::sleep_for(std::chrono::milliseconds(1));
       });
     },
     [&] {
       // The flag must be set before the join, which would otherwise wait forever.
       stop = true;
       left.join();
     },
     "the threads"},
  };
  const std::filesystem::path before = std::filesystem::current_path();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const standin::ProcessState clean = standin::CurrentProcessState();
    EXPECT_TRUE(standin::CurrentProcessState().ChangesFrom(clean).empty());
    row.change();
    const std::vector<std::string> changes =
        standin::CurrentProcessState().ChangesFrom(clean);
    ASSERT_EQ(changes.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so a report may carry
    // further detail after the expected words.
    EXPECT_EQ(changes[0].rfind(row.said, 0), 0u) << changes[0];
    if (row.undo) row.undo();
    // This is the undo for the WorkingFolder row, whose own undo is null, and must precede the
    // comparison below.
    std::filesystem::current_path(before);
    if (std::string(row.name) != "Thread") {
      EXPECT_TRUE(standin::CurrentProcessState().ChangesFrom(clean).empty());
    }
  }
}

}  // namespace
}  // namespace testing_support
