/*
 * Lines up an expected and an actual trace, then puts what does not line up into words. The
 * records shared at both ends are trimmed and a shortest-edit alignment runs on the middle, giving
 * steps that keep, remove or add a record. Removed records are then matched with added ones of the
 * same identity, preferring the same content at another time, then the same time, then the same
 * stretch of edits. What finds no partner is reported as missing or added, and the differences are
 * sorted by time. Wording is kept in parts so that an expected value can be quoted alone.
 */
#include "flight/trace_comparison.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <variant>

#include "standin/code_names.h"
#include "support/number_text.h"

namespace standin {

namespace {

// Beyond this many edits the traces are not aligned record by record: what
// differs is paired by what it is about alone. Bounds the memory the
// alignment keeps (about the square of the edits).
constexpr int kMostAlignedEdits = 2000;
// How many records about the same thing a difference looks through for its
// counterpart.
constexpr int kPairingReach = 32;

// Gives the first field of that name, or null when there is none. The pointer leads into the
// record itself, so it is good only while the record lives unchanged.
const RunEvent::Value* FieldOf(const RunEvent& record, const char* name) {
  for (const RunEvent::Field& field : record.fields) {
    if (std::strcmp(field.name, name) == 0) return &field.value;
  }
  return nullptr;
}

// A number, or the text a trace writes for one that is not finite.
std::optional<double> AsNumber(const RunEvent::Value& value) {
  if (auto whole = std::get_if<std::int64_t>(&value)) {
    return static_cast<double>(*whole);
  }
  if (auto real = std::get_if<double>(&value)) return *real;
  if (auto text = std::get_if<std::string>(&value)) {
    if (*text == "nan") return std::nan("");
    if (*text == "inf") return HUGE_VAL;
    if (*text == "-inf") return -HUGE_VAL;
  }
  return std::nullopt;
}

bool SameValue(const RunEvent::Value& a, const RunEvent::Value& b) {
  const auto* wholeA = std::get_if<std::int64_t>(&a);
  const auto* wholeB = std::get_if<std::int64_t>(&b);
  // Two integers are compared as integers, because a double cannot tell large neighbours such as
  // 9007199254740992 and 9007199254740993 apart.
  if (wholeA && wholeB) return *wholeA == *wholeB;
  const std::optional<double> numberA = AsNumber(a);
  const std::optional<double> numberB = AsNumber(b);
  if (numberA && numberB) {
    // NaN is unequal to itself, so two NaN values need their own test to count as the same. The
    // integer 1 and the real 1.0 agree here, as do an infinite real and the text "inf".
    return *numberA == *numberB ||
           (std::isnan(*numberA) && std::isnan(*numberB));
  }
  // Reached when at least one side is no number. Values of different types are unequal here, so
  // the text "1" does not match the number 1.
  return a == b;
}

// The heading's fields that tell this run from another of the same flight.
bool RunSpecific(const RunEvent& record, const char* field) {
  return record.kind == RunEventKind::kRun &&
         (std::strcmp(field, "definition") == 0 ||
          std::strcmp(field, "clock") == 0);
}

// Fields alike, in whatever order they were written.
bool SameFields(const RunEvent& a, const RunEvent& b) {
  size_t compared = 0;
  for (const RunEvent::Field& field : a.fields) {
    if (RunSpecific(a, field.name)) continue;
    const RunEvent::Value* other = FieldOf(b, field.name);
    if (!other || !SameValue(field.value, *other)) return false;
    ++compared;
  }
  size_t others = 0;
  for (const RunEvent::Field& field : b.fields) {
    if (!RunSpecific(b, field.name)) ++others;
  }
  // The loop over `a` cannot see a field that only `b` has; the counts can. With x in `a` and x
  // and y in `b`, one field was compared against two counted, so the records differ.
  return compared == others;
}

// Times are compared exactly, with no tolerance: a record at 2.0 and its twin at 2.0000001 do not
// agree, and the pairing later treats them as one record that moved.
bool SameRecord(const RunEvent& a, const RunEvent& b) {
  return a.time == b.time && a.frame == b.frame && a.kind == b.kind &&
         a.source == b.source && SameFields(a, b);
}

// The same record but for when it happened.
bool SameButWhen(const RunEvent& a, const RunEvent& b) {
  return a.kind == b.kind && a.source == b.source && SameFields(a, b);
}

std::string ValueText(const RunEvent::Value& value) {
  struct {
    std::string operator()(std::int64_t v) { return std::to_string(v); }
    std::string operator()(double v) { return NumberText(v); }
    std::string operator()(const std::string& v) { return v; }
    std::string operator()(bool v) { return v ? "true" : "false"; }
  } text;
  return std::visit(text, value);
}

// A missing field reads as "?", so a record that lacks one can still be put into words and given
// an identity.
std::string Field(const RunEvent& record, const char* name) {
  const RunEvent::Value* value = FieldOf(record, name);
  return value ? ValueText(*value) : "?";
}

// For codes that are looked up by number. The range test comes before the cast, since converting a
// NaN or a real too large for int is undefined; such values, text and missing fields give 0. A
// real 8.0 gives 8.
int WholeField(const RunEvent& record, const char* name) {
  const RunEvent::Value* value = FieldOf(record, name);
  const std::optional<double> number = value ? AsNumber(*value) : std::nullopt;
  return number && std::isfinite(*number) && std::fabs(*number) < 1e9
             ? static_cast<int>(*number)
             : 0;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Xyz(const RunEvent& record) {
  return "(" + Field(record, "x") + ", " + Field(record, "y") + ", " +
         Field(record, "z") + ")";
}

// A record in words: what it is about, and what it says of it, so that two
// values of one thing can be told side by side.
struct Words {
  // The thing spoken of, such as "lever"; the joiner, such as " at ", carries its own spaces, and
  // the value stands alone so that it can follow "expected" in a difference.
  std::string subject;
  std::string joiner;
  std::string value;
  std::string Whole() const { return subject + joiner + value; }
};

Words WordsOf(const RunEvent& r) {
  // The definition's events and the linkage speak for themselves.
  const std::string by =
      r.source == "(event)" || r.source == "(throttle)" ? "" : r.source + " ";
  // Anything but true reads as off, a missing field included.
  const std::string onOff =
      FieldOf(r, "enabled") && Field(r, "enabled") == "true" ? "on" : "off";
  switch (r.kind) {
    case RunEventKind::kPublished:
      return {by + "set " + Field(r, "receiver") + "/" + Field(r, "datum"),
              " = ", Field(r, "value")};
    case RunEventKind::kDatum:
      return {by + "datum " + Field(r, "receiver") + "/" + Field(r, "datum"),
              " = ", Field(r, "value")};
    case RunEventKind::kEngine:
      return {by + "engine " + Field(r, "engine"), " state ",
              Field(r, "state")};
    case RunEventKind::kPosition:
    case RunEventKind::kOrientation:
    case RunEventKind::kAcceleration:
      return {by + RunEventKindName(r.kind), " ", Xyz(r)};
    case RunEventKind::kRadio:
      return {
          by + RadioText(WholeField(r, "radio")), " ",
          "active " + Field(r, "active") + " standby " + Field(r, "standby")};
    case RunEventKind::kRadioTuned:
      return {by + "tuned " + RadioText(WholeField(r, "radio")), " to ",
              Field(r, "active")};
    case RunEventKind::kLever:
      return {by + "lever", " at ", Field(r, "lever")};
    case RunEventKind::kThrottle:
      return {by + "throttle", ": ",
              "lever " + Field(r, "lever") + ", engine gets " +
                  Field(r, "engine_gets")};
    case RunEventKind::kKey:
      return {by + KeyText(WholeField(r, "key")) + " pressed", ", ",
              "key input " + onOff};
    case RunEventKind::kKeyInput:
      return {by + "key input", " ", onOff};
    case RunEventKind::kClick:
      return {
          by + ClickText(WholeField(r, "click")) + " on " + Field(r, "gauge"),
          " at ", "(" + Field(r, "x") + ", " + Field(r, "y") + ")"};
    case RunEventKind::kKeyframe:
      return {by + "keyframe " + Field(r, "part"), " ", Field(r, "keyframe")};
    case RunEventKind::kSoundPlayed:
      return {by + "sound " + Quoted(Field(r, "sound")), " ",
              "plays (" + Field(r, "seconds") + " s, volume " +
                  Field(r, "volume") + ")"};
    case RunEventKind::kSoundStopped:
      return {by + "sound " + Quoted(Field(r, "sound")), " ", "stopped"};
    case RunEventKind::kSoundEnded:
      return {by + "sound " + Quoted(Field(r, "sound")), " ", "ended"};
    case RunEventKind::kObjectCreated:
      return {
          by + "world object " + Field(r, "object"), " ",
          Quoted(Field(r, "model")) + " appears (" + Field(r, "file") + ")"};
    case RunEventKind::kObjectPlaced:
      return {by + "world object " + Field(r, "object"), " ",
              Quoted(Field(r, "model")) + " placed at " + Xyz(r)};
    case RunEventKind::kObjectDestroyed:
      return {by + "world object " + Field(r, "object"), " ",
              Quoted(Field(r, "model")) + " goes after " +
                  Field(r, "placements") + " placement(s)"};
    case RunEventKind::kError:
    case RunEventKind::kWarning:
      return {by + RunEventKindName(r.kind), ": ", Field(r, "message")};
    case RunEventKind::kCall:
      return {by + "calls", " ", Field(r, "call")};
    case RunEventKind::kRun:
      // The heading leaves out the source, unlike the other kinds.
      return {"the run", " of ",
              Quoted(Field(r, "aircraft")) + " for " + Field(r, "stop") +
                  " s in steps of " + Field(r, "step") + " s"};
    // Leaves the switch for the plain listing below, which names the fields in the order they were
    // written, as in "a 1, b 2".
    case RunEventKind::kNote:
      break;
  }
  std::string fields;
  for (const RunEvent::Field& field : r.fields) {
    fields += std::string(fields.empty() ? "" : ", ") + field.name + " " +
              ValueText(field.value);
  }
  return {by + RunEventKindName(r.kind), " ", fields};
}

// What a record is about: records about the same thing pair up when they
// differ.
std::string Identity(const RunEvent& r) {
  // Kinds not listed here, such as the lever or the position, are identified by source and kind
  // alone, so any two of them from one source may pair. A field added here narrows what can pair.
  static const std::map<RunEventKind, std::vector<const char*>> kAbout = {
      {RunEventKind::kPublished, {"receiver", "datum"}},
      {RunEventKind::kDatum, {"receiver", "datum"}},
      {RunEventKind::kEngine, {"engine"}},
      {RunEventKind::kRadio, {"radio"}},
      {RunEventKind::kRadioTuned, {"radio"}},
      {RunEventKind::kKey, {"key"}},
      {RunEventKind::kClick, {"gauge", "click"}},
      {RunEventKind::kKeyframe, {"part"}},
      {RunEventKind::kSoundPlayed, {"sound"}},
      {RunEventKind::kSoundStopped, {"sound"}},
      {RunEventKind::kSoundEnded, {"sound"}},
      {RunEventKind::kObjectCreated, {"object"}},
      {RunEventKind::kObjectPlaced, {"object"}},
      {RunEventKind::kObjectDestroyed, {"object"}},
  };
  // The newlines keep the parts apart: without a separator, "ab" with "c" and "a" with "bc" would
  // give the same identity.
  std::string identity = r.source + '\n' + RunEventKindName(r.kind);
  const auto about = kAbout.find(r.kind);
  if (about == kAbout.end()) return identity;
  for (const char* name : about->second) identity += '\n' + Field(r, name);
  return identity;
}

// One step of the alignment: a record of both, or one only expected
// (removed) or only actual (added).
struct Step {
  enum Kind { kBoth, kExpectedOnly, kActualOnly } kind;
  size_t expected, actual;  // indexes; the one a step lacks is unused
};

// The shortest script of records removed and added that turns `a` into `b`
// (Myers' algorithm), or nullopt when it takes more than kMostAlignedEdits.
std::optional<std::vector<Step>> Align(const std::vector<RunEvent>& a,
                                       size_t aBegin, size_t aEnd,
                                       const std::vector<RunEvent>& b,
                                       size_t bBegin, size_t bEnd) {
  const int n = static_cast<int>(aEnd - aBegin);
  const int m = static_cast<int>(bEnd - bBegin);
  // Removing all of `a` and adding all of `b` takes n + m edits, so the search can fail only when
  // the cap is the smaller of the two.
  const int most = std::min(n + m, kMostAlignedEdits);
  // v[k + offset]: the furthest x on diagonal k; each round's v is kept,
  // from diagonal -(d+1) to d+1, for the way back.
  const int offset = most + 1;
  // Diagonals run from -most to most, with one spare slot at each end, so that reading the
  // neighbours k - 1 and k + 1 stays inside the vector. The zeros make round 0 start at x = 0.
  std::vector<int> v(2 * static_cast<size_t>(offset) + 1, 0);
  std::vector<std::vector<int>> rounds;
  int found = -1;
  for (int d = 0; d <= most && found < 0; ++d) {
    // Saved before the round changes v, because the way back needs what round d started from. A
    // slice has 2d + 3 entries; at the cap of 2000 edits the slices add up to about 4 million
    // ints.
    rounds.emplace_back(v.begin() + offset - d - 1, v.begin() + offset + d + 2);
    // After d edits only diagonals of the same parity as d can be reached, hence the step of 2.
    // The neighbours read below therefore still hold the values of the round before.
    for (int k = -d; k <= d; k += 2) {
      // Coming from k + 1 keeps x and takes a record of `b` (an addition); coming from k - 1 moves
      // x on by one (a removal). The edge diagonals have one usable neighbour. On a tie the
      // removal wins, as it gets further along `a`.
      int x = k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])
                  ? v[offset + k + 1]
                  : v[offset + k - 1] + 1;
      int y = x - k;
      // Agreeing records cost no edit, so the path runs on through them as far as it can. The
      // bounds are tested first, because x or y may already lie past its end here.
      while (x < n && y < m &&
             SameRecord(a[aBegin + static_cast<size_t>(x)],
                        b[bBegin + static_cast<size_t>(y)])) {
        ++x;
        ++y;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return std::nullopt;
  std::vector<Step> steps;
  // Walks back from the end of both ranges, one round at a time. For A, B against A, C the search
  // ends in round 2; the way back yields C added, B removed, A in both, and reversing gives A
  // kept, B removed, C added.
  int x = n, y = m;
  for (int d = found; d >= 0; --d) {
    const std::vector<int>& round = rounds[static_cast<size_t>(d)];
    const auto at = [&](int k) {
      // The slice begins at diagonal -(d + 1), so diagonal k sits at k + d + 1.
      return round[static_cast<size_t>(k + d + 1)];
    };
    const int k = x - y;
    // Must make the same choice as the forward search, ties included, or the walk leaves the path
    // that was found.
    const int previousK =
        k == -d || (k != d && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    // Round 0 has no edit before it, so its run of agreeing records goes back to the very start.
    const int previousX = d == 0 ? 0 : at(previousK);
    const int previousY = d == 0 ? 0 : previousX - previousK;
    // A round makes its edit first and then follows the agreeing records, so going backwards those
    // records are undone before the edit.
    while (x > previousX && y > previousY) {
      --x;
      --y;
      steps.push_back({Step::kBoth, aBegin + static_cast<size_t>(x),
                       bBegin + static_cast<size_t>(y)});
    }
    if (d == 0) break;
    // An unchanged x means that the edit took a record of `b`; otherwise it took one of `a`. The
    // index is one less because x and y count the records already passed.
    if (x == previousX) {
      steps.push_back(
          {Step::kActualOnly, 0, bBegin + static_cast<size_t>(y - 1)});
    } else {
      steps.push_back(
          {Step::kExpectedOnly, aBegin + static_cast<size_t>(x - 1), 0});
    }
    x = previousX;
    y = previousY;
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

// Gives steps that cover both traces from end to end in order. Trimming the shared head and tail
// leaves Align only the stretch that holds the differences, so long traces with few changes stay
// cheap.
std::vector<Step> Script(const std::vector<RunEvent>& a,
                         const std::vector<RunEvent>& b) {
  size_t head = 0;
  while (head < a.size() && head < b.size() && SameRecord(a[head], b[head])) {
    ++head;
  }
  size_t tail = 0;
  // The head is subtracted so that no record is counted in both head and tail. For three equal
  // records against two, the head takes two and the tail none, which leaves one removal.
  while (tail < a.size() - head && tail < b.size() - head &&
         SameRecord(a[a.size() - 1 - tail], b[b.size() - 1 - tail])) {
    ++tail;
  }
  std::vector<Step> steps;
  for (size_t i = 0; i < head; ++i) steps.push_back({Step::kBoth, i, i});
  const size_t aEnd = a.size() - tail, bEnd = b.size() - tail;
  if (auto middle = Align(a, head, aEnd, b, head, bEnd)) {
    steps.insert(steps.end(), middle->begin(), middle->end());
  } else {
    // Without an alignment the whole middle becomes one unbroken run of edits, removals first, and
    // pairing by identity has to sort it out.
    for (size_t i = head; i < aEnd; ++i) {
      steps.push_back({Step::kExpectedOnly, i, 0});
    }
    for (size_t j = head; j < bEnd; ++j) {
      steps.push_back({Step::kActualOnly, 0, j});
    }
  }
  for (size_t i = 0; i < tail; ++i) {
    steps.push_back({Step::kBoth, aEnd + i, bEnd + i});
  }
  return steps;
}

// Decimals of the times in words: those of the run's step, as the
// timeline shows them.
int DecimalsOf(const std::vector<RunEvent>& trace) {
  for (const RunEvent& record : trace) {
    if (record.kind != RunEventKind::kRun) continue;
    const RunEvent::Value* step = FieldOf(record, "step");
    const std::optional<double> seconds = step ? AsNumber(*step) : std::nullopt;
    // A step that is missing, zero, negative or not finite is passed over, and the search goes on
    // to a later heading; with no usable one the times get 2 decimals.
    if (seconds && *seconds > 0 && std::isfinite(*seconds)) {
      return TimeDecimals(*seconds);
    }
  }
  return 2;
}

}  // namespace

std::string RecordWords(const RunEvent& record) {
  return WordsOf(record).Whole();
}

TraceComparison CompareTraces(const std::vector<RunEvent>& expected,
                              const std::vector<RunEvent>& actual) {
  TraceComparison comparison;
  comparison.expectedRecords = expected.size();
  comparison.actualRecords = actual.size();
  const std::vector<Step> steps = Script(expected, actual);
  // The expected trace sets the decimals for both sides, so that times in one sentence are written
  // alike; the actual one serves only when nothing was expected.
  const int decimals = DecimalsOf(expected.empty() ? actual : expected);
  const auto at = [decimals](double time) {
    return TimeText(time, decimals) + " s";
  };

  // The records only one trace has; each added one by what it is about,
  // in order, with the step it came in (a stretch between agreeing records
  // is one hunk).
  struct Added {
    // An index into the actual trace. Once `paired` is set the record is spent, so that two
    // expected records cannot claim the same counterpart.
    size_t record;
    size_t hunk;
    bool paired = false;
  };
  std::vector<Added> added;
  std::map<std::string, std::vector<size_t>> addedAbout;  // into `added`
  struct Removed {
    size_t record;
    size_t hunk;
  };
  std::vector<Removed> removed;
  size_t hunk = 0;
  bool inHunk = false;
  for (const Step& step : steps) {
    if (step.kind == Step::kBoth) {
      inHunk = false;
      continue;
    }
    // A new number begins at the first edit after an agreeing record. The steps removed, added,
    // both, added get hunks 1, 1 and 2 for their three edits.
    if (!inHunk) ++hunk;
    inHunk = true;
    if (step.kind == Step::kExpectedOnly) {
      removed.push_back({step.expected, hunk});
    } else {
      // The size before the push is the index the new entry is about to get, so this line has to
      // come first.
      addedAbout[Identity(actual[step.actual])].push_back(added.size());
      added.push_back({step.actual, hunk});
    }
  }

  // Differences are gathered with their sort keys, as the removed records are worked off before
  // the leftover added ones and so do not come out in time order.
  struct Found {
    double time;
    size_t order;  // where in the traces, to keep records of a time in order
    TraceDifference difference;
  };
  std::vector<Found> found;
  for (const Removed& gone : removed) {
    const RunEvent& was = expected[gone.record];
    const Words wasWords = WordsOf(was);
    // Its counterpart: the same record at another time, else one at the same
    // time, else one beside it in the same stretch.
    std::optional<size_t> moved, changed, replaced;
    const auto about = addedAbout.find(Identity(was));
    if (about != addedAbout.end()) {
      const std::vector<size_t>& candidates = about->second;
      // The first candidate not earlier than the expected record. The binary search relies on the
      // candidates being in time order, which they are when the actual trace is, since they were
      // collected in its order.
      const auto near =
          std::lower_bound(candidates.begin(), candidates.end(), was.time,
                           [&](size_t i, double time) {
                             return actual[added[i].record].time < time;
                           });
      // The window holds up to 32 candidates before that point and 32 from it on, cut off at the
      // ends of the list: among 100 candidates with the point at 40, it covers 8 to 71. This
      // bounds the work when one thing has very many records.
      const auto from = candidates.begin() +
                        std::max<std::ptrdiff_t>(
                            0, (near - candidates.begin()) - kPairingReach);
      const auto to = near + std::min<std::ptrdiff_t>(kPairingReach,
                                                      candidates.end() - near);
      double nearest = HUGE_VAL;
      for (auto i = from; i != to; ++i) {
        const Added& candidate = added[*i];
        if (candidate.paired) continue;
        const RunEvent& is = actual[candidate.record];
        const double apart = std::fabs(is.time - was.time);
        // The strict comparison keeps the earlier of two candidates that are equally far away.
        if (SameButWhen(is, was) && apart < nearest) {
          moved = *i;
          nearest = apart;
        }
        // For these two the first fit in the window stands, while a move keeps looking for the
        // nearest.
        if (!changed && is.time == was.time) changed = *i;
        if (!replaced && candidate.hunk == gone.hunk) replaced = *i;
      }
    }
    // Equal content is the strongest sign of a counterpart, so a move wins even when another
    // record of the same thing sits at the very same time.
    const std::optional<size_t> pair = moved     ? moved
                                       : changed ? changed
                                                 : replaced;
    if (!pair) {
      found.push_back(
          {was.time,
           gone.record,
           {TraceDifference::Kind::kMissing, was.time,
            "missing at " + at(was.time) + ": " + wasWords.Whole()}});
      continue;
    }
    added[*pair].paired = true;
    const RunEvent& is = actual[added[*pair].record];
    const Words isWords = WordsOf(is);
    TraceDifference difference{TraceDifference::Kind::kMoved, is.time, ""};
    if (moved) {
      difference.text = isWords.Whole() + " at " + at(is.time) +
                        ", expected at " + at(was.time);
      // Equal times would read as no move at all, so the frames are named instead.
      if (is.time == was.time) {
        difference.text = isWords.Whole() + " at " + at(is.time) +
                          " in frame " + std::to_string(is.frame) +
                          ", expected in frame " + std::to_string(was.frame);
      }
    } else if (changed) {
      difference.kind = TraceDifference::Kind::kChanged;
      // The actual record is told in full but the expected one by its value alone, since both
      // share an identity: "at 2.00 s lever at 0.5, expected 0.7".
      difference.text = "at " + at(is.time) + " " + isWords.Whole() +
                        ", expected " + wasWords.value;
    } else {
      difference.kind = TraceDifference::Kind::kReplaced;
      difference.text = "at " + at(is.time) + " " + isWords.Whole() +
                        ", expected " + wasWords.value + " at " + at(was.time);
    }
    // Filed under the earlier of the two times, though the difference itself carries the actual
    // one: a record expected at 2 s that came at 5 s is listed among those of 2 s.
    found.push_back({std::min(is.time, was.time), added[*pair].record,
                     std::move(difference)});
  }
  // Runs after all removed records have had their choice, so what is still unpaired here has no
  // counterpart.
  for (const Added& extra : added) {
    if (extra.paired) continue;
    const RunEvent& is = actual[extra.record];
    found.push_back({is.time,
                     extra.record,
                     {TraceDifference::Kind::kAdded, is.time,
                      "added at " + at(is.time) + ": " + RecordWords(is)}});
  }
  // Within one time the trace index decides; it is an expected index for a missing record and an
  // actual one otherwise. When both keys tie, the stable sort keeps differences that began with an
  // expected record ahead of plain additions.
  std::stable_sort(
      found.begin(), found.end(), [](const Found& x, const Found& y) {
        return x.time != y.time ? x.time < y.time : x.order < y.order;
      });
  for (Found& each : found) {
    comparison.differences.push_back(std::move(each.difference));
  }
  return comparison;
}

}  // namespace standin
