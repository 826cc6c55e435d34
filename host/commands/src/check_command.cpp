// standin check: an aircraft loaded and verified, no frame run.
#include "commands/commands.h"
#include "definition/aircraft_check.h"
#include "support/dynamic_library.h"
#include "support/terminal_text.h"

namespace standin::cli {

// The path is judged first, so a folder or a missing file gets a plain reason and the same closing
// count as a real check, and CheckAircraft is called only for a regular file. An empty modules
// means the folder beside the program.
int CheckAircraftCommand(const std::string& aircraft, std::string modules,
                         bool strict, std::ostream& out) {
  const std::string pathFault = AircraftPathFault(aircraft);
  if (!pathFault.empty()) {
    out << aircraft << ": error: " << pathFault << "\n"
        << aircraft << ": 1 error(s), 0 warning(s)\n";
    return 1;
  }
  if (modules.empty()) modules = ExecutableFolder() + "/modules";
  const CheckReport report = CheckAircraft(aircraft, modules);
  for (const CheckFinding& finding : report.findings) {
    // Findings quote the aircraft's files and the plug-ins: escaped.
    out << TerminalText(FindingText(finding)) << "\n";
  }
  using Severity = CheckFinding::Severity;
  const size_t errors = report.Count(Severity::kError);
  const size_t warnings = report.Count(Severity::kWarning);
  // The note explains a failure that the counts alone would not: with 0 errors and 2 warnings
  // strict adds it, while with 1 error the failure needs no explaining.
  out << TerminalText(aircraft) << ": " << errors << " error(s), " << warnings
      << " warning(s)"
      << (strict && errors == 0 && warnings > 0 ? " (--strict: fails)" : "")
      << "\n";
  out.flush();
  return report.ExitStatus(strict);
}

}  // namespace standin::cli
