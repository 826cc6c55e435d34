/*
 * Finds the choice closest to a mistyped word by edit distance and returns it as a ready-made "did
 * you mean" ending for a message, or an empty string.
 */
#include "standin/suggestion.h"

#include <algorithm>

namespace standin {

namespace {

// Edits (insert, remove, change or swap two neighbours) from a to b.
size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance from a's first i characters to b's first j.
  std::vector<std::vector<size_t>> d(a.size() + 1,
                                     std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap counts as one edit: "ab" to "ba" costs 1, not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string Suggestion(const std::string& word,
                       const std::vector<std::string>& choices) {
  std::string best;
  // Starting at 3 admits distances 0 to 2; among equals the first choice wins.
  size_t bestDistance = 3;
  for (const std::string& choice : choices) {
    const size_t distance = EditDistance(word, choice);
    if (distance < bestDistance) {
      best = choice;
      bestDistance = distance;
    }
  }
  return best.empty() ? "" : "; did you mean \"" + best + "\"?";
}

}  // namespace standin
