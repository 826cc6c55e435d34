// The annotated picture of a gauge that `--render-gauges` writes beside its
// own (TYPE-areas.png): the gauge's picture with each click area outlined
// and numbered, and a line of text in a strip below it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standin/click_areas.h"
#include "support/image_files.h"

namespace standin {

// The bright colours an outline may take.
inline constexpr uint32_t kOutlineColours[] = {
    0xFFFF00FF,  // magenta
    0xFF00FFFF,  // cyan
    0xFFFFFF00,  // yellow
    0xFF00FF00,  // green
};

// The picture opaque over a dark backdrop where it is transparent. Each
// rectangle of each area is outlined inside its edge, a dark line on the
// edge and two lines of the outline colour within, so two areas side by
// side stay apart; its area's number stands in a box of the outline colour
// in the corner where it hides the least of the picture. `caption`, when not
// empty, is written in a strip below the picture, which widens the picture when
// it needs to. Text is stb_easy_font's, at twice its size where it fits.
Image DrawAreaPicture(const Image& picture, const std::vector<ClickArea>& areas,
                      const std::string& caption);

// The outline colour for the picture: of kOutlineColours, the one fewest of
// whose outline pixels would fall on a pixel of the picture like it.
uint32_t OutlineColourFor(const Image& picture,
                          const std::vector<ClickArea>& areas);

}  // namespace standin
