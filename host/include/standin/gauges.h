// Gauges' pictures as files: what `--render-gauges` writes.
#pragma once

#include <string>
#include <vector>

#include "standin/host.h"

namespace standin {

// Draws every gauge object still alive on its own surface and writes each
// to folder/TYPE.png (TYPE-2.png and so on for a second object of a type),
// creating the folder, and beside it TYPE-areas.png: the picture with the
// gauge's click areas, found by probing its plug-in (click_areas.h), and
// the radios its clicks tune as they stand now (area_picture.h). Areas that
// cannot be found are a warning, and that picture says so. The files
// written go to *written. False with *error on the first file that cannot
// be written.
bool RenderGauges(StandInHost& host, const std::string& folder,
                  std::vector<std::string>* written, std::string* error);

}  // namespace standin
