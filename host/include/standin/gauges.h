// Gauges' pictures as files: what `--render-gauges` writes.
#pragma once

#include <string>
#include <vector>

#include "standin/host.h"

namespace standin {

// Draws every gauge object still alive on its own surface and writes each
// to folder/TYPE.png (TYPE-2.png and so on for a second object of a type),
// creating the folder. The files written go to *written. False with *error
// on the first file that cannot be written.
bool RenderGauges(StandInHost& host, const std::string& folder,
                  std::vector<std::string>* written, std::string* error);

}  // namespace standin
