#include "serve/datum_history.h"

#include <utility>

namespace standin::serve {

namespace {

constexpr double kGap = DatumHistory::kSeconds / DatumHistory::kSamples;

}  // namespace

void DatumHistory::Add(const std::string& key, double time, double value) {
  Points& samples = all_[key];
  if (!samples.empty() && samples.back().value == value) return;
  // The last sample came too soon after the one before it: this one takes
  // its place, so that samples are kGap apart at least, but for the last.
  const bool dense =
      samples.size() >= 2 &&
      samples.back().time - samples[samples.size() - 2].time < kGap;
  if (dense) {
    samples.back() = {time, value};
  } else {
    samples.push_back({time, value});
  }
  if (overflowed_) return;
  std::vector<Point>& points = new_[key];
  if (dense && !points.empty()) {
    points.back() = {time, value};
    return;
  }
  if (++newCount_ > kMaxNewPoints) {
    overflowed_ = true;
    new_.clear();
    return;
  }
  points.push_back({time, value});
}

void DatumHistory::EndFrame(double time) {
  const double from = time - kSeconds;
  for (auto& [key, samples] : all_) {
    while (samples.size() >= 2 && samples[1].time <= from) samples.pop_front();
  }
}

void DatumHistory::Clear() {
  all_.clear();
  new_.clear();
  newCount_ = 0;
  overflowed_ = true;  // the page's old points are of the old load
}

bool DatumHistory::TakeNew(std::map<std::string, std::vector<Point>>* points) {
  points->clear();
  points->swap(new_);
  newCount_ = 0;
  return !std::exchange(overflowed_, false);
}

}  // namespace standin::serve
