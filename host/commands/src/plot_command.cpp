// standin plot: a trace's values drawn over time.
#include <ostream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "definition/trace_file.h"
#include "plot/event_plot.h"
#include "support/terminal_text.h"

namespace standin::cli {

int PlotTrace(const std::string& trace, const std::string& output,
              std::ostream& out, std::ostream& err) {
  std::string error = plot::PlotOutputFault(output);
  plot::EventPlot eventPlot;
  std::vector<std::string> notes;
  if (!error.empty() ||
      !ReadTrace(
          trace, [&eventPlot](RunEvent&& event) { eventPlot.Add(event); },
          &error) ||
      !eventPlot.Draw(output, &notes, &error)) {
    // A trace's texts come from plug-ins and aircraft: shown escaped.
    err << "standin: " << TerminalText(error) << "\n";
    return 1;
  }
  for (const std::string& note : notes)
    err << "standin: note: " << TerminalText(note) << "\n";
  out << "wrote " << TerminalText(output) << "\n";
  return 0;
}

}  // namespace standin::cli
