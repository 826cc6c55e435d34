// A session's recording: the aircraft's definition with each input given
// on the page added as the definition's own directive under <when>, at the
// simulated time it took effect, and the session's end as the stop time.
// `standin run` of it plays the session again, to the same trace. It is
// written for a person to read and edit: times at the step's precision, one
// <stop>, and each comment above a <when> of the file kept with that <when>.
#pragma once

#include <string>
#include <vector>

namespace standin::serve {

class Recording {
 public:
  // The definition's text; withEvents false leaves its timed events out
  // (the session did not play them).
  Recording(const std::string& definitionText, bool withEvents, double step);

  // The time an input given in the frame at frameTime is recorded at: the
  // frame's time, or the time of the frame's last timed event of the
  // definition when that is later, so that the input comes after it in the
  // frame as it did in the session.
  double InputTime(double frameTime) const;
  void Add(double time, std::string directive);
  void Clear() { inputs_.clear(); }
  bool Empty() const { return inputs_.empty(); }

  // The inputs taken in the frames up to the one at time (recorded within
  // half a step after it, where that frame's events put them), in the order
  // given; and how many were taken later.
  struct Input {
    double at;
    std::string directive;
  };
  std::vector<Input> InputsUpTo(double time) const;
  size_t InputsAfter(double time) const;
  // A comment line of the timed part at time, after what is recorded for
  // that frame: where the session was taken back to and what it dropped.
  void AddNote(double time, std::string note);

  // The definition to write when the session ended at endTime (after at
  // least one frame). Its set-up part is the file's own text, its <stop>
  // replaced by the session's end; the timed part is written anew with the
  // events the session reached, each <when> of the file with the comment
  // lines just above it.
  std::string Text(double endTime) const;

 private:
  struct Event {
    double at;
    std::string atText;  // as the file wrote it, or at the step's precision
    std::string directive;
    std::string comment;  // the file's lines above its <when>, or ""
    bool note = false;    // a comment alone, with no directive
  };
  std::string TimeText(double at) const;

  // The set-up's lines before and after its <stop>, which is left out.
  std::string setUp_;
  std::string afterStop_;
  bool hadStop_ = false;
  std::vector<Event> definition_;
  std::vector<Event> inputs_;
  double step_;
};

}  // namespace standin::serve
