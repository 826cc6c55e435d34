// Image files: decoding any format the decoder knows, by content rather than
// by name, and writing PNG. The decoder and encoder are compiled here.
#include <fstream>
#include <iterator>
#include <limits>

#include "standin/panel.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

namespace standin {

namespace {

// Output callback of the PNG encoder; context is the string that WritePngFile passes, and each
// piece is added at its end.
void AppendBytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::string*>(context);
  bytes->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

// On failure the result is empty and *error says why, so error must not be null; on success *error
// is left alone.
std::optional<Image> ReadImageFile(const std::string& path,
                                   std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot open " + path;
    return std::nullopt;
  }
  // Stream buffer iterators take the bytes raw, skipping no white space. The extra parentheses
  // keep this from being parsed as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  if (file.bad()) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  // The decoder takes the length as an int, so a larger size could not be passed on unchanged.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    *error = path + " is too large to be an image";
    return std::nullopt;
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  // This stb converts 16-bit PNM samples to four channels as if they were
  // 8-bit, then reads twice the buffer it made: refused before decoding.
  if (size >= 2 && data[0] == 'P' && stbi_is_16_bit_from_memory(data, size)) {
    *error = path + " holds no image data the host can decode (16-bit PNM)";
    return std::nullopt;
  }
  int width = 0, height = 0, channels = 0;
  // The last argument asks for four channels whatever the file holds, which the loop below relies
  // on when it steps by 4. The file's own channel count lands in channels and is not used.
  stbi_uc* rgba =
      stbi_load_from_memory(data, size, &width, &height, &channels, 4);
  if (!rgba) {
    *error = path + " holds no image data the host can decode (" +
             stbi_failure_reason() + ")";
    return std::nullopt;
  }
  if (width <= 0 || height <= 0) {  // the PNM decoder lets 0 x 0 through
    stbi_image_free(rgba);
    *error = path + " holds no image data the host can decode (no pixels)";
    return std::nullopt;
  }
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const stbi_uc* p = rgba + 4 * i;
    // Packs R, G, B, A bytes into one word with alpha on top: 10 20 30 FF (hex) becomes
    // 0xFF102030.
    image.pixels[i] = static_cast<uint32_t>(p[3]) << 24 |
                      static_cast<uint32_t>(p[0]) << 16 |
                      static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  stbi_image_free(rgba);
  return image;
}

// Returns false with the reason in *error. The image must hold width * height pixels, since the
// encoder reads that many.
bool WritePngFile(const std::string& path, const Image& image,
                  std::string* error) {
  if (image.width <= 0 || image.height <= 0) {
    *error = "no pixels to write to " + path;
    return false;
  }
  std::vector<uint8_t> rgba(image.pixels.size() * 4);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint32_t pixel = image.pixels[i];
    // The reverse of the packing in ReadImageFile: 0xFF102030 is written as the bytes 10 20 30 FF.
    rgba[4 * i + 0] = static_cast<uint8_t>(pixel >> 16);
    rgba[4 * i + 1] = static_cast<uint8_t>(pixel >> 8);
    rgba[4 * i + 2] = static_cast<uint8_t>(pixel);
    rgba[4 * i + 3] = static_cast<uint8_t>(pixel >> 24);
  }
  // Encoded in memory first, so that a failed encoding leaves a file already at the path
  // untouched; opening it below truncates it.
  std::string png;
  if (!stbi_write_png_to_func(AppendBytes, &png, image.width, image.height, 4,
                              rgba.data(), image.width * 4)) {
    *error = "cannot encode " + path + " as PNG";
    return false;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(png.data(), static_cast<std::streamsize>(png.size()));
  // Closing flushes what is still buffered, so the one test after it covers a failed open, write
  // or flush.
  file.close();
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace standin
