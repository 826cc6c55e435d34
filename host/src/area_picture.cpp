// Drawing a gauge's annotated picture: outlines, numbers and a caption.
#include "standin/area_picture.h"

#include <stb_easy_font.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

namespace standin {

namespace {

constexpr uint32_t kBackdrop = 0xFF202020;  // behind transparent pixels
constexpr uint32_t kDark = 0xFF000000;      // edges of outlines and labels
constexpr uint32_t kStrip = 0xFF303030;     // behind the caption
constexpr uint32_t kCaptionText = 0xFFF0F0F0;
// Colour covers insets 1 and 2, between dark rings at insets 0 and 3, so a whole outline is four
// pixels thick.
constexpr int kOutlineWidth = 2;  // lines of colour inside the dark edge
constexpr int kPadding = 4;
// Within this distance (each of red, green and blue apart by about a third
// of the range) an outline pixel would not stand out from the picture's.
constexpr int kTooClose = 96 * 96 * 3;

// A line of text as stb_easy_font lays it out: filled rectangles, in its
// units (a capital letter is 7 high).
struct TextBoxes {
  std::vector<AreaRect> boxes;
  int width = 0;
  int height = 0;
};

// Width and height are measured from the origin rather than from the leftmost or topmost box, so
// blank space before the first box counts. Empty text gives no boxes and a size of zero.
TextBoxes LayOut(const std::string& text) {
  TextBoxes laid;
  // stb_easy_font_print takes a non-const char*, so it gets a copy of its own.
  std::string line(text);
  // About 270 bytes a character; a quad is four vertices of 16 bytes.
  std::vector<char> vertices(line.size() * 400 + 64);
  const int quads =
      stb_easy_font_print(0, 0, line.data(), nullptr, vertices.data(),
                          static_cast<int>(vertices.size()));
  // A vertex is x, y and z as floats and then four bytes of colour, which makes a stride of four
  // floats. Vertex 1 of quad 2 thus starts at float (2 * 4 + 1) * 4 = 36, and only its x and y are
  // read.
  const auto* floats = reinterpret_cast<const float*>(vertices.data());
  for (int quad = 0; quad < quads; ++quad) {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (int vertex = 0; vertex < 4; ++vertex) {
      const float* at = floats + (quad * 4 + vertex) * 4;
      left = std::min(left, at[0]);
      right = std::max(right, at[0]);
      top = std::min(top, at[1]);
      bottom = std::max(bottom, at[1]);
    }
    const AreaRect box{static_cast<int>(left), static_cast<int>(top),
                       static_cast<int>(right - left),
                       static_cast<int>(bottom - top)};
    laid.boxes.push_back(box);
    laid.width = std::max(laid.width, box.x + box.width);
    laid.height = std::max(laid.height, box.y + box.height);
  }
  return laid;
}

class Canvas {
 public:
  // The width is widened before the multiplication, so a large picture's pixel count does not
  // overflow int.
  Canvas(int width, int height, uint32_t colour) {
    image_.width = width;
    image_.height = height;
    image_.pixels.assign(static_cast<size_t>(width) * height, colour);
  }

  // Points off the image are dropped here, which lets Fill, Ring and Text draw shapes that run
  // over its edge without checks of their own.
  void Set(int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
    image_.pixels[static_cast<size_t>(y) * image_.width + x] = colour;
  }
  void Fill(const AreaRect& rect, uint32_t colour) {
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      for (int x = rect.x; x < rect.x + rect.width; ++x) Set(x, y, colour);
    }
  }
  // The ring `inset` pixels inside the rectangle's edge.
  void Ring(const AreaRect& rect, int inset, uint32_t colour) {
    const int left = rect.x + inset;
    const int top = rect.y + inset;
    // The right and bottom edges are inclusive: a rectangle 10 wide at x = 0 with inset 1 has its
    // ring from column 1 to column 8.
    const int right = rect.x + rect.width - 1 - inset;
    const int bottom = rect.y + rect.height - 1 - inset;
    // A rectangle too small for this inset gets no ring. At width 5 and inset 3, left would be 3
    // and right 1.
    if (left > right || top > bottom) return;
    for (int x = left; x <= right; ++x) {
      Set(x, top, colour);
      Set(x, bottom, colour);
    }
    for (int y = top; y <= bottom; ++y) {
      Set(left, y, colour);
      Set(right, y, colour);
    }
  }
  void Text(const TextBoxes& text, int x, int y, int scale, uint32_t colour) {
    for (const AreaRect& box : text.boxes) {
      Fill({x + box.x * scale, y + box.y * scale, box.width * scale,
            box.height * scale},
           colour);
    }
  }

  // Moves the pixels out, so this must be the last call on a canvas.
  Image Take() { return std::move(image_); }

 private:
  Image image_;
};

// Alpha is cut at 128 rather than blended. The drawing, the colour choice and the label placement
// all read pixels through this, so they judge what the finished picture shows.
uint32_t Opaque(uint32_t pixel) {
  return (pixel >> 24) >= 128 ? pixel | 0xFF000000u : kBackdrop;
}

// Squared distance over blue, green and red, from 0 to 3 * 255 * 255 = 195075. Alpha is ignored,
// so LabelPlace may pass a mean that has none.
int Distance(uint32_t a, uint32_t b) {
  int sum = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int apart = static_cast<int>((a >> shift) & 0xFF) -
                      static_cast<int>((b >> shift) & 0xFF);
    sum += apart * apart;
  }
  return sum;
}

// Each pixel the colour lines of an outline cover, once per rectangle.
template <typename Visit>
void ForEachOutlinePixel(const std::vector<ClickArea>& areas, int width,
                         int height, Visit visit) {
  for (const ClickArea& area : areas) {
    for (const AreaRect& rect : area.rects) {
      for (int inset = 1; inset <= kOutlineWidth; ++inset) {
        const int left = rect.x + inset;
        const int top = rect.y + inset;
        // The far edges are cut to the picture's size before the inset is taken, while coordinates
        // left of or above the picture are passed on for the visitor to reject.
        const int right = std::min(width, rect.x + rect.width) - 1 - inset;
        const int bottom = std::min(height, rect.y + rect.height) - 1 - inset;
        for (int x = left; x <= right; ++x) {
          visit(x, top);
          visit(x, bottom);
        }
        // The rows above have already visited the corners, so the columns leave out both ends and
        // no corner counts twice.
        for (int y = top + 1; y < bottom; ++y) {
          visit(left, y);
          visit(right, y);
        }
      }
    }
  }
}

// Where an area's number goes: inside the outline, in the corner of the
// rectangle where it hides the least of the picture (the pixels under it
// most alike), the top-left one of equals.
AreaRect LabelPlace(const Image& picture, const AreaRect& rect, int width,
                    int height) {
  // One pixel past the outline's inner dark ring, so the dark edge drawn around the label falls on
  // that ring instead of covering more of the picture.
  const int inset = kOutlineWidth + 2;
  const int left = rect.x + inset;
  const int right = rect.x + rect.width - inset - width;
  const int top = rect.y + inset;
  const int bottom = rect.y + rect.height - inset - height;
  AreaRect best{left, top, width, height};
  // The label does not fit inside the outline, so there are no corners to compare and the top-left
  // place stands.
  if (right < left || bottom < top) return best;
  long leastHidden = LONG_MAX;
  for (const auto& [x, y] :
       {std::pair{left, top}, std::pair{right, top}, std::pair{left, bottom},
        std::pair{right, bottom}}) {
    long red = 0, green = 0, blue = 0, count = 0;
    std::vector<uint32_t> under;
    for (int row = y; row < y + height && row < picture.height; ++row) {
      for (int column = x; column < x + width && column < picture.width;
           ++column) {
        const uint32_t pixel = Opaque(picture.At(column, row));
        under.push_back(pixel);
        red += (pixel >> 16) & 0xFF;
        green += (pixel >> 8) & 0xFF;
        blue += pixel & 0xFF;
        ++count;
      }
    }
    // This corner lies wholly off the picture; skipping it avoids dividing by zero below.
    if (count == 0) continue;
    const uint32_t mean = static_cast<uint32_t>(red / count) << 16 |
                          static_cast<uint32_t>(green / count) << 8 |
                          static_cast<uint32_t>(blue / count);
    // The sum of squared distances from the mean colour: 0 over a flat patch, and larger the more
    // detail the label would cover.
    long hidden = 0;
    for (uint32_t pixel : under) hidden += Distance(pixel, mean);
    if (hidden < leastHidden) {
      leastHidden = hidden;
      best = {x, y, width, height};
    }
  }
  return best;
}

}  // namespace

// Tries each candidate along the paths the outlines will take and keeps the one that blends in at
// the fewest pixels. A pixel 90 away in all three channels counts as close (24300 is under 27648),
// but one 100 away does not (30000).
uint32_t OutlineColourFor(const Image& picture,
                          const std::vector<ClickArea>& areas) {
  uint32_t best = kOutlineColours[0];
  long fewest = LONG_MAX;
  for (uint32_t colour : kOutlineColours) {
    long close = 0;
    ForEachOutlinePixel(
        areas, picture.width, picture.height, [&](int x, int y) {
          if (x < 0 || y < 0) return;
          close += Distance(Opaque(picture.At(x, y)), colour) < kTooClose;
        });
    // Strictly fewer, so the earlier colour wins a tie. With no areas each count is 0 and the
    // first colour is used.
    if (close < fewest) {
      fewest = close;
      best = colour;
    }
  }
  return best;
}

// Later steps paint over earlier ones, so their order matters. The picture stays at the top left
// and the result grows only right and down, which keeps the areas' coordinates valid on it.
Image DrawAreaPicture(const Image& picture, const std::vector<ClickArea>& areas,
                      const std::string& caption) {
  const TextBoxes captionText = LayOut(caption);
  // Double size is used while it fits the picture or 160 pixels, whichever is wider. A caption 70
  // units wide needs 148 and is doubled even under a narrow picture; one of 80 needs 168, so under
  // that picture it stays single.
  const int captionScale =
      captionText.width * 2 + 2 * kPadding <= std::max(picture.width, 160) ? 2
                                                                           : 1;
  const int strip =
      caption.empty() ? 0 : captionText.height * captionScale + 2 * kPadding;
  // A caption wider than the picture widens the canvas, and the extra columns keep the backdrop.
  // The padding counts even for an empty caption, so the result is at least 8 wide.
  const int width =
      std::max(picture.width, captionText.width * captionScale + 2 * kPadding);
  Canvas canvas(width, picture.height + strip, kBackdrop);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      canvas.Set(x, y, Opaque(picture.At(x, y)));
    }
  }

  // One colour serves all areas, chosen from the untouched picture and not from the canvas.
  const uint32_t colour = OutlineColourFor(picture, areas);
  for (const ClickArea& area : areas) {
    for (const AreaRect& rect : area.rects) {
      canvas.Ring(rect, 0, kDark);
      for (int inset = 1; inset <= kOutlineWidth; ++inset) {
        canvas.Ring(rect, inset, colour);
      }
      canvas.Ring(rect, kOutlineWidth + 1, kDark);
    }
  }
  // Numbers last, so that no outline crosses one.
  for (const ClickArea& area : areas) {
    const TextBoxes number = LayOut(std::to_string(area.number));
    for (const AreaRect& rect : area.rects) {
      // The shorter side decides the scale. A number 7 units high needs 7 * 2 + 4 = 18 of room to
      // be doubled, so a side of at least 22.
      const int room = std::min(rect.width, rect.height) - 2 * kOutlineWidth;
      const int scale = number.height * 2 + 4 <= room ? 2 : 1;
      // The margin is one pixel wider on the left than on the right: a number 5 units wide at
      // scale 2 gives a label of 3 + 10 + 2 = 15 pixels.
      const AreaRect label =
          LabelPlace(picture, rect, number.width * scale + 2 * scale + 1,
                     number.height * scale + 2 * scale);
      canvas.Fill(label, colour);
      canvas.Ring({label.x - 1, label.y - 1, label.width + 2, label.height + 2},
                  0, kDark);
      canvas.Text(number, label.x + scale + 1, label.y + scale, scale, kDark);
    }
  }

  // The strip is filled after the outlines and labels, so it covers any part of them that runs
  // below the picture.
  if (strip > 0) {
    canvas.Fill({0, picture.height, width, strip}, kStrip);
    canvas.Text(captionText, kPadding, picture.height + kPadding, captionScale,
                kCaptionText);
  }
  return canvas.Take();
}

}  // namespace standin
