// Image files: decoding whatever image data a file holds, whatever its name
// says, and writing PNG.
//
// A pixel is one 32-bit word 0xAARRGGBB; images run row by row from the top.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, width * height

  uint32_t At(int x, int y) const { return Row(y)[x]; }
  const uint32_t* Row(int y) const {
    return pixels.data() + static_cast<size_t>(y) * width;
  }
};

// The most pixels a bitmap may have; the size is read from the header
// before anything is decoded.
inline constexpr uint64_t kMaxImagePixels = 4096 * 4096;

// Whether the numbers of a PNM header ("P5 640 480 255") have at most nine
// digits each: the decoder reads them into an int without a bound, so a
// file that fails this is refused before the decoder looks at it.
bool PnmHeaderNumbersFit(const std::string& bytes);
// Whether the bytes are a PNG whose first IDAT chunk is empty, which the
// decoder mishandles (a copy to a null buffer): refused before it looks.
bool PngStartsWithAnEmptyDataChunk(const std::string& bytes);

// Decodes the file's image data (PNG, BMP, binary PNM, ...). Nullopt with
// *error saying why (no such file, not a regular file or too large, more
// pixels than kMaxImagePixels, data cut short or no decoder takes).
std::optional<Image> ReadImageFile(const std::string& path, std::string* error);
// The image as PNG bytes with alpha; "" when it has no pixels or cannot be
// encoded.
std::string EncodePng(const Image& image);
// Writes a PNG with alpha. False with *error saying why.
bool WritePngFile(const std::string& path, const Image& image,
                  std::string* error);

}  // namespace standin
