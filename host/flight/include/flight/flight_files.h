// Where flights and their snapshots are: a flight is an aircraft definition
// (NAME.txt) kept with its expected trace (NAME.expected.jsonl beside it)
// and/or expectations (<expt>) of its own.
#pragma once

#include <string>
#include <vector>

namespace standin {

// NAME.expected.jsonl beside NAME.txt (or NAME.anything).
std::string SnapshotPath(const std::string& definition);

// The flights a folder holds, sorted by name: each definition directly in
// it (*.txt) that has a snapshot or an <expt>, or with `all` every *.txt.
// Its subfolders are not looked into: a flight runs in its own folder,
// beside the aircraft's files, so flights live where the aircraft does.
std::vector<std::string> FlightsIn(const std::string& folder, bool all);

}  // namespace standin
