// standin: runs an aircraft definition with its plug-ins and prints what
// they publish; draws a run's trace.
#include <iostream>
#include <string>
#include <vector>

#include "commands/commands.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Plain line endings, as on Linux: the two builds' output compares equal.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return standin::cli::Main(arguments, std::cout, std::cerr);
}
