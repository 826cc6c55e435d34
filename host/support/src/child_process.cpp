/*
 * Quotes words for the system's shell only where needed.
 */
#include "support/child_process.h"

#include "child_process_system.h"

namespace standin {

std::string ShellWord(const std::string& word) {
  // Unquoted, an empty word would vanish from the command.
  const bool plain =
      !word.empty() &&
      word.find_first_not_of(kPlainShellCharacters) == std::string::npos;
  return plain ? word : QuotedShellWord(word);
}

}  // namespace standin
