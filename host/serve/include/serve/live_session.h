// A live session: one aircraft run by the stand-in host on a thread of its
// own, paced by the wall clock, paused, stepped and given input from the
// panel's page. Every call into a plug-in happens on that thread; the
// server's threads only queue commands and inputs here and read what the
// session publishes to the event stream.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "definition/aircraft_session.h"
#include "serve/datum_history.h"
#include "serve/event_stream.h"
#include "serve/flight_saving.h"
#include "serve/module_watch.h"
#include "serve/recording.h"
#include "standin/click_areas.h"

namespace standin::serve {

struct LiveSettings {
  SessionSettings session;  // the aircraft, modules, trace and events
  std::string record;       // "" for none: the recording written at the end
  double speed = 1.0;       // times the wall clock; 0 as fast as it goes
  bool paused = false;
  // How long Stop waits for the session's thread to leave the frame or load
  // it is in before it ends the program without it.
  std::chrono::milliseconds stopGrace{1500};
};

// The most text of the page's inputs a recording keeps; later inputs are
// still given, with a warning that they are not recorded.
inline constexpr size_t kRecordingLimit = size_t{64} << 20;

// A gauge on the page: its type as the definition's <clik> names it, its
// picture's size and its click areas (click_areas.h).
struct GaugeOnPage {
  std::string id;    // "gcom", "gcom-2" for a second object of a type
  std::string type;  // the type tag without trailing blanks
  int width = 0;
  int height = 0;
  std::vector<ClickArea> areas;
  std::string areasNotFound;  // why, when they were not found
  // The radios its clicks tune, as the probe of its areas found them: the
  // page shows their values beside it.
  std::vector<RadioUnit> radios;
};

class LiveSession {
 public:
  // The timeline goes to out as `standin run` prints it, diagnostics to
  // err, escaped as run escapes them; both also go to the stream.
  LiveSession(LiveSettings settings, EventStream& stream, std::ostream& out,
              std::ostream& err);
  ~LiveSession();
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  // Checks the aircraft's path and the outputs and enters the aircraft's
  // folder (AircraftSession::Open); false when that failed (said).
  bool Open();
  // Starts the session's thread and loads the aircraft there; false when it
  // did not load (the faults have been said) or stopAsked turned true while
  // it loaded.
  bool Start(const std::function<bool()>& stopAsked);
  // Lets the frames run (or wait, when paused): called once the page can be
  // reached.
  void Go();
  // Ends the session after the frame in progress: objects destroyed,
  // plug-ins killed, the trace complete. Prints the summary, "stopped at …
  // by " the signal named by why when there is one, and returns the exit
  // status (0 when it ran clean, 1 when an exception ended the session).
  //
  // When the session's thread is still in a frame or a load after the
  // settings' grace time (a plug-in that does not return), the program ends
  // here without it: the trace closed as it stands, the recording written,
  // the summary naming the plug-in that did not return, and the process
  // exits with 128 + the signal's number (1 without a signal).
  int Stop(const std::string& why);
  // Whether the session's thread has ended on its own (an exception).
  bool Ended() const;

  // From any thread.
  void SetPaused(bool paused);
  void StepOneFrame();
  void SetSpeed(double speed);  // 0: as fast as it goes
  void Restart();
  // Takes the session back to the frame nearest time: the aircraft loads
  // again and replays the inputs it was given up to that frame (runs are
  // deterministic), then waits there, paused. Going on from there branches:
  // the inputs given after it are dropped, and the recording says so. False
  // with *why for a time outside 0 to the session's time.
  bool Rewind(double time, std::string* why);
  // An input from the page: one directive as a definition holds it under
  // a <when> ("<engn> 1 4"), read by its directive's reader when it comes
  // and applied at the start of the next frame. False with *why, the
  // reader's own words, when it is refused; *warning says what the
  // definition would be warned about for it (a click outside the gauge).
  bool Give(const std::string& directive, std::string* why,
            std::string* warning);
  std::vector<GaugeOnPage> Gauges() const;
  // The recording of the session so far (recording.h), "" before its first
  // frame.
  std::string RecordingText() const;
  // Each datum's samples of the last minute of simulated time, as JSON for
  // the page: {"serial": the last state's, "datums": {"indn/hyso":
  // [[time, value], ...]}, "kinds": the timeline's kinds of event}.
  std::string HistoryJson() const;
  // What "save as flight" writes a flight from: the recording so far, the
  // aircraft, its plug-ins and the session's outputs (after Open).
  FlightSource Flight() const;

 private:
  struct Running;  // the host and run, alive on the session's thread
  void Main();
  void RunSession();
  // After an exception on the session's thread: said, and the session
  // ended in order as far as it still goes.
  void Fail(const std::string& cause);
  // Stop's way out when the session's thread does not come back.
  [[noreturn]] void Abandon(const std::string& why);
  // The recording to its file, when one was asked for; false when it could
  // not be written (said).
  bool WriteRecording();
  bool Load();
  void Unload();
  void RunOneFrame();
  // After a load for a rewind: the frames up to `frames` run again with the
  // inputs kept, and the session paused there.
  void Replay(int frames, const std::vector<Recording::Input>& kept,
              size_t dropped, double from);
  void Publish(bool force);
  void PublishPictures();
  // The gauge objects on the panel, named as --render-gauges names their
  // pictures; kept in running_ and returned for gauges_.
  std::vector<GaugeOnPage> FindGauges();
  // Puts each plug-in rebuilt in the modules folder in place of its running
  // build, looking at most twice a second.
  void TakeNewBuilds();
  // A line for the page; `source` and `of` say whose timeline line it is
  // and its kind of event (TimelineOptions::beforeLine).
  void Line(const std::string& text, const char* kind,
            const std::string& source = "", const std::string& of = "");

  LiveSettings settings_;
  EventStream& stream_;
  std::ostream& out_;
  // The run's timeline, a line at a time to out and to the stream.
  std::unique_ptr<std::streambuf> timelineLines_;
  std::ostream timeline_;
  AircraftSession session_;
  std::unique_ptr<Running> running_;
  // Held by the session's thread while it uses the host or the run; an
  // input is read under it.
  std::timed_mutex runLock_;
  bool ready_ = false;  // under runLock_: loaded, the frames may run
  std::atomic<int> inputsWaiting_{0};  // for runLock_, in Give
  std::thread thread_;
  ModuleWatch modules_;  // the session's thread's alone
  // Found on the session's thread when the aircraft loads, kept over a
  // restart while the plug-ins' files stay the same.
  ClickAreaCache clickAreas_;

  // Shared with the server's threads.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  enum class Phase { kLoading, kLoaded, kFailed, kGoing, kStopping, kDone };
  Phase phase_ = Phase::kLoading;
  bool paused_ = false;
  int stepsAsked_ = 0;
  double speed_ = 1.0;
  bool restartAsked_ = false;
  int rewindFrames_ = -1;  // the frame a rewind asked for goes back to
  // While a rewind replays, the timeline's lines are not shown again.
  std::atomic<bool> replaying_{false};
  bool repaced_ = true;  // the wall clock's anchor is to be taken again
  bool told_ = false;    // a command or input came: the page is told
  std::deque<std::string> inputs_;  // directives for the next frame
  std::vector<GaugeOnPage> gauges_;
  std::vector<int> keysOfDefinition_;
  std::unique_ptr<Recording> recording_;
  double now_ = 0;  // the simulated time of the last frame
  double step_ = 0.05;
  std::string stopWhy_;
  int status_ = 0;
  // The frames run, and whether the thread is past its frames and shutting
  // down: read by Stop's watchdog.
  std::atomic<int> frames_{0};
  std::atomic<bool> windingUp_{false};
  std::atomic<bool> stopAsked_{false};
  // The session's errors and warnings since it last loaded, for the page's
  // header; any thread may say one.
  std::atomic<int> errors_{0};
  std::atomic<int> warnings_{0};
  std::atomic<bool> countsChanged_{false};
  std::atomic<int> restarts_{0};
  // Whose the timeline line being written is, and its kind of event.
  std::string lineSource_, lineOf_;
  // The charts' history, written on the session's thread after each frame
  // and read by the server's for a page that joins; `serial_` numbers the
  // states, so that a page knows when it missed the points of one.
  mutable std::mutex historyMutex_;
  DatumHistory history_;
  long long serial_ = 0;
};

}  // namespace standin::serve
