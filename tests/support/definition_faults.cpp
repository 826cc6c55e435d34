/*
 * Feeds one faulty definition to a fresh host and checks the refusal, so no state carries over
 * between cases. The trace adds the definition's text to any failure.
 */
#include "definition_faults.h"

#include <gtest/gtest.h>

#include <sstream>

#include "definition/aircraft_run.h"
#include "standin/host.h"
#include "support/harness.h"

namespace testing_support {

void ExpectDefinitionFault(const std::string& text,
                           const std::string& expected) {
  SCOPED_TRACE("definition: " + text);
  standin::StandInHost fresh(ModuleFolder());
  fresh.Panel().SetFolder(kArtworkFolder);
  std::ostringstream log;
  standin::AircraftRun run(fresh, log);
  std::string error;
  EXPECT_FALSE(run.LoadText("bad.txt", text, ".", &error));
  // Searching backwards from position 0 can match only at the start.
  EXPECT_EQ(error.rfind("bad.txt:", 0), 0u) << error;
  EXPECT_NE(error.find(expected), std::string::npos) << error;
  run.Shutdown();
}

}  // namespace testing_support
