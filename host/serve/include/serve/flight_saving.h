// "Save as flight" on the live panel: the session's recording becomes a
// flight of the aircraft's folder, NAME.txt, with its snapshot
// NAME.expected.jsonl taken as `standin test NAME.txt --accept` takes it.
//
// The session holds the aircraft's data folder while it runs, and a flight
// run there would write among the session's own world objects, so the
// flight is run by a child `standin test` in a private copy of the
// aircraft's folder (its data folder left empty); the two files are then
// written into the aircraft's folder beside their names and renamed in.
#pragma once

#include <string>
#include <vector>

namespace standin::serve {

struct FlightSource {
  std::string aircraft;  // the session's definition, an absolute path
  std::string modules;   // the plug-ins' folder, an absolute path
  // The session's own outputs (its trace and recording): never replaced.
  std::vector<std::string> outputs;
  std::string recording;  // the recording's text, "" before the first frame
};

struct SavedFlight {
  enum class Outcome {
    kSaved,
    kRefused,  // the name or the recording will not do: error says why
    kExists,   // a file of the flight is there and replace was not given
    kFailed,   // the flight did not run to its snapshot: error says why
  };
  Outcome outcome = Outcome::kFailed;
  std::string error;
  std::vector<std::string> written;  // file names in the aircraft's folder
};

// Why name cannot name a flight, or "": a plain file name of letters,
// digits, '-', '_' and '.', at most 64 of them, not starting with '.' or
// '-'; ".txt" at its end is taken as the definition's own.
std::string FlightNameFault(const std::string& name);

// Writes the flight; files of the flight that exist are replaced only when
// replace is given, and never the session's definition or outputs. The
// child runs at most timeoutSeconds.
SavedFlight SaveFlight(const FlightSource& source, const std::string& name,
                       bool replace, double timeoutSeconds = 120);

}  // namespace standin::serve
