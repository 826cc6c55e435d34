// The name a person probably meant when a word names nothing known: an
// unknown command or option, a plug-in not in the modules folder.
#pragma once

#include <string>
#include <vector>

namespace standin {

// "; did you mean "run"?" for the choice nearest to `word` when it is a slip
// away (at most two edits: insert, remove, change or swap two neighbours),
// or "" when none is.
std::string Suggestion(const std::string& word,
                       const std::vector<std::string>& choices);

}  // namespace standin
