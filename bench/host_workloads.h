// Frames of the stand-in host itself, as `standin run` runs them (calls not
// recorded, the timeline made and dropped): the sample aircraft's steady
// frames, and keyanim moving any number of parts. Shared by the timings
// (Google Benchmark) and the instruction counts (callgrind), so both
// measure the same frames.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "definition/aircraft_run.h"
#include "standin/host.h"

namespace bench {

// The timeline is made in full and then dropped, as it is into /dev/null.
class DiscardingBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override {
    return count;
  }
};

class HostRun {
 public:
  // A run of the definition from its text; relative names resolve against
  // `folder`. Loaded() tells whether it loaded without a fault.
  HostRun(const std::string& modules, const std::string& sourceName,
          const std::string& text, const std::string& folder);
  ~HostRun();
  HostRun(const HostRun&) = delete;
  HostRun& operator=(const HostRun&) = delete;

  // Whether it loaded without a fault and no frame went wrong since.
  bool Loaded() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  // One frame; false (with Error()) once the host noted an error.
  bool Frame();
  int FrameNumber() const { return run_.Frame(); }
  standin::StandInHost& Host() { return host_; }

 private:
  DiscardingBuffer discard_;
  std::ostream timeline_{&discard_};
  standin::StandInHost host_;
  standin::AircraftRun run_;
  std::string error_;
  bool begun_ = false;
};

// The sample aircraft, run past its last event and the settling of its
// values: every frame after this one changes nothing the run shows.
constexpr int kSampleSettledFrame = 400;
// The sample aircraft from its folder (work in it: its plug-ins read and
// write there), not run yet.
std::unique_ptr<HostRun> SampleRun(const std::string& modules,
                                   const std::string& aircraftFile);

// A folder holding a definition in which keyanim has `parts` parts on one
// key, pressed in the first frame, each moving from its first frame on in
// steps longer than any run: every part sets its keyframe in every frame,
// the same one. Removed with the object.
class MovingPartsAircraft {
 public:
  explicit MovingPartsAircraft(int parts);
  ~MovingPartsAircraft();
  MovingPartsAircraft(const MovingPartsAircraft&) = delete;
  MovingPartsAircraft& operator=(const MovingPartsAircraft&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  const std::string& Definition() const { return definition_; }

 private:
  std::filesystem::path folder_;
  std::string definition_;
};

// The run of such an aircraft, its key pressed and the parts moving.
std::unique_ptr<HostRun> MovingPartsRun(const std::string& modules,
                                        const MovingPartsAircraft& aircraft);

// A run in which one plug-in's library time slice sets `datums` datums of
// its own every frame through SendDataMessage, as a plug-in publishing that
// many values would: the same values every frame, or, `changing`, other
// values every frame (each then a line of the log). The slice is the
// harness's, put in the place of loadfactor's.
struct Publishing;
class PublishingRun {
 public:
  PublishingRun(const std::string& modules, int datums, bool changing);
  ~PublishingRun();
  PublishingRun(const PublishingRun&) = delete;
  PublishingRun& operator=(const PublishingRun&) = delete;

  HostRun& Run() { return *run_; }

 private:
  std::unique_ptr<Publishing> state_;
  std::unique_ptr<HostRun> run_;
};

}  // namespace bench
