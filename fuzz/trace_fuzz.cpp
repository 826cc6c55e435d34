// Traces read back by `standin plot`: the input is read as a JSON Lines and
// as a CSV trace. Either it reads, and what it holds goes into a plot's
// points and survives being written and read again record for record, or
// the reader says which line is at fault.
#include <string>

#include "definition/trace_file.h"
#include "plot/event_plot.h"
#include "support/fuzz_session.h"

namespace {

using standin::RunEvent;

void ReadAsTrace(const std::string& name, const uint8_t* data, size_t size) {
  using namespace fuzzing;
  const fs::path path = Scratch::Get().WriteInput(name, data, size);
  std::vector<RunEvent> events;
  std::string error;
  if (!standin::ReadTrace(path.string(), &events, &error)) {
    if (error.rfind(path.string() + ":", 0) != 0 &&
        error.rfind("cannot read the trace " + path.string(), 0) != 0) {
      Fail("a refused trace without its place: " + error);
    }
    return;
  }
  standin::plot::EventPlot plot;
  for (const RunEvent& event : events) plot.Add(event);

  const fs::path again = Scratch::Get().Inputs() / ("again-" + name);
  standin::TraceWriter writer;
  if (!writer.Open(again.string(), &error)) Fail(error);
  for (const RunEvent& event : events) writer.Write(event);
  if (!writer.Close(&error)) Fail(error);
  std::vector<RunEvent> reread;
  if (!standin::ReadTrace(again.string(), &reread, &error)) {
    Fail("a trace written from " + name + " does not read back: " + error);
  }
  if (reread.size() != events.size()) {
    Fail("a trace written from " + name + " reads back " +
         std::to_string(reread.size()) + " records of " +
         std::to_string(events.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadAsTrace("fuzz.jsonl", data, size);
  ReadAsTrace("fuzz.csv", data, size);
  return 0;
}
