// The measured work: one frame's calls into the plug-ins, set up through the
// minimal host. Shared by the timings (Google Benchmark) and the instruction
// counts (callgrind), so both measure exactly the same calls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "minimal_host.h"

namespace bench {

class Workload {
 public:
  virtual ~Workload() = default;
  // One frame's calls into the plug-ins.
  virtual void Frame() = 0;
};

struct WorkloadCase {
  std::string name;
  // Frames a count runs: fewer where one frame is long.
  int countedFrames;
  // Setup takes minutes under callgrind: counted only when named in full.
  bool slowToCount;
  // Loads and prepares on the given host; null with *error on failure.
  std::function<std::unique_ptr<Workload>(MinimalHost&, std::string* error)>
      make;
};

// Loads and starts all twelve plug-ins as the aircraft does when it loads
// (keyanim reads a list of six parts, the gauges load their bitmaps).
bool LoadAllTwelve(MinimalHost& host, std::string* error);

// Every case, the cheapest first. "empty" calls nothing and gives the
// harness's own cost per frame.
const std::vector<WorkloadCase>& Cases();

}  // namespace bench
