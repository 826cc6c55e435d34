// The command line that makes this program a check child: written by the
// parent, parsed by the child, both here so that the two agree.
//
//   validate --child-result FILE --child-checks a,b,c [--child-failed d,e]
//            --child-name NAME --data DIR --seed N --child-plugin PATH
//
// Every value follows its option, so that no path is mistaken for one.
#pragma once

#include <string>
#include <vector>

#include "validate/catalogue.h"

namespace standin::validate {

struct ChildCommandLine {
  Target target;
  Settings settings;
  // The checks to run, in order.
  std::vector<std::string> checks;
  // Checks that count as failed for their dependants.
  std::vector<std::string> failedBefore;
  // Where the child writes its progress and verdicts.
  std::string resultFile;
};

// The arguments after the word "validate".
std::vector<std::string> WriteChildCommand(const ChildCommandLine& command);

// Whether the arguments after "validate" are a child's.
bool IsChildCommand(const std::vector<std::string>& arguments);

// Reads what WriteChildCommand wrote; false with *why for anything else.
bool ParseChildCommand(const std::vector<std::string>& arguments,
                       ChildCommandLine* command, std::string* why);

}  // namespace standin::validate
