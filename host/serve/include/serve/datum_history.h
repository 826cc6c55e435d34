// Each datum's values over the last minute of simulated time, for the
// page's charts: a page that joins late sees what came before it.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace standin::serve {

class DatumHistory {
 public:
  // What a chart spans, and the samples a datum keeps at most in it: a
  // sample closer than kSeconds / kSamples to the one before replaces it,
  // so a datum changing every frame of a fine step costs no more.
  static constexpr double kSeconds = 60;
  static constexpr size_t kSamples = 1200;
  // Points held for the next state beyond this are dropped, and the page
  // told to fetch the history again: a state stays small however fast the
  // session runs.
  static constexpr size_t kMaxNewPoints = 4000;

  struct Point {
    double time;
    double value;
  };
  using Points = std::deque<Point>;

  // The datum's value after the frame at `time`; a value it holds already
  // adds nothing.
  void Add(const std::string& key, double time, double value);
  // Samples older than the span are dropped, but for the last of them: the
  // value the datum held where the span begins.
  void EndFrame(double time);
  // A new load of the aircraft: nothing of the old one.
  void Clear();

  const std::map<std::string, Points>& All() const { return all_; }
  // The samples since the last call, and false when there were more than
  // kMaxNewPoints (then none are given).
  // Whether TakeNew would give any point, or say some were dropped.
  bool HasNew() const { return newCount_ > 0 || overflowed_; }
  bool TakeNew(std::map<std::string, std::vector<Point>>* points);

 private:
  std::map<std::string, Points> all_;
  std::map<std::string, std::vector<Point>> new_;
  size_t newCount_ = 0;
  bool overflowed_ = false;
};

}  // namespace standin::serve
