// The C runtime calls whose answers the host decides for the plug-ins: the
// calendar clock (time), the random generator (rand, srand), and opening
// their files (fopen: only a regular file or a new one, never through a
// link, never blocked by a pipe; see regular_file.h).
//
// A run should depend on its definition alone. So the clock follows the
// run's simulated time from a fixed instant unless a real-time run asks for
// the wall clock, and the generator is the Windows C runtime's, so that a
// Linux build draws the numbers the deliverable DLLs draw on Windows.
//
// How the plug-ins reach them: on Linux every program linked with the host
// library defines time, rand, srand and fopen and exports them (link options of
// the standin target), so a loaded library's calls bind there; on Windows the
// host rewrites each loaded DLL's imports of them from the C runtime.
#pragma once

#include <cstdint>
#include <string>

namespace standin {

struct LoadedPlugin;

class CalendarClock {
 public:
  // 2001-09-09 01:46:40 UTC: a fixed instant far from any calendar edge.
  static constexpr std::int64_t kDefaultStart = 1000000000;

  // time() answers start + the whole seconds of simulated time.
  void FollowSimulatedTime(std::int64_t start) {
    start_ = start;
    real_ = false;
  }
  // time() answers the wall clock.
  void UseRealClock() { real_ = true; }

  bool IsReal() const { return real_; }
  std::int64_t Start() const { return start_; }
  // Seconds since 1970-01-01 00:00:00 UTC at the simulated time given.
  std::int64_t Now(double simulatedSeconds) const;

 private:
  std::int64_t start_ = kDefaultStart;
  bool real_ = false;
};

// The Windows C runtime's rand(): a linear congruential generator whose
// state starts at 1 when nobody called srand.
class CrtRandom {
 public:
  static constexpr int kMax = 0x7fff;

  void Seed(std::uint32_t seed) { state_ = seed; }
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & kMax);
  }

 private:
  std::uint32_t state_ = 1;
};

// Points the plug-in's time, rand and srand at the current host's clock and
// generator. False, with *why, when its calls would reach the C runtime.
bool RouteRuntimeCalls(LoadedPlugin& plugin, std::string* why);

// Seconds since 1970 from the wall clock.
std::int64_t WallClockNow();

}  // namespace standin
