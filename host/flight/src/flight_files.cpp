/*
 * Finds the flights of a folder by walking its entries once and testing each text file for a
 * snapshot beside it or, failing that, an expectation tag inside it.
 */
#include "flight/flight_files.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "standin/tag_text.h"
#include "standin/text_stream.h"
#include "support/untrusted_file.h"

namespace standin {

namespace {

namespace fs = std::filesystem;

bool HoldsExpectation(const std::string& path) {
  std::string why;
  const std::optional<std::string> text =
      ReadUntrustedFile(path, kDefinitionFile, &why);
  // A file that cannot be read counts as holding no expectation; the reason is dropped.
  if (!text) return false;
  const TextStream stream(path, *text);
  for (const StreamItem& item : stream.Items()) {
    if (item.kind == StreamItem::Kind::kTag &&
        TagFromText(item.text) == MakeTag("expt")) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string SnapshotPath(const std::string& definition) {
  fs::path path(definition);
  return path.replace_extension(".expected.jsonl").string();
}

std::vector<std::string> FlightsIn(const std::string& folder, bool all) {
  std::vector<std::string> flights;
  std::error_code failure;
  // With an error code given, a folder that cannot be opened yields no entries, so the result is
  // empty.
  for (const auto& entry : fs::directory_iterator(folder, failure)) {
    if (!entry.is_regular_file(failure) || entry.path().extension() != ".txt") {
      continue;
    }
    const std::string path = entry.path().string();
    // Cheapest test first: a file is read through only when neither `all` nor a snapshot settles
    // it.
    if (all || fs::is_regular_file(SnapshotPath(path), failure) ||
        HoldsExpectation(path)) {
      flights.push_back(path);
    }
  }
  std::sort(flights.begin(), flights.end());
  return flights;
}

}  // namespace standin
