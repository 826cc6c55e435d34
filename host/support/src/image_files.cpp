// Image files: decoding any format the decoder knows, by content rather than
// by name, and writing PNG. The decoder and encoder are compiled here.
#include "support/image_files.h"

#include <algorithm>
#include <cstring>

#include "support/output_file.h"
#include "support/untrusted_file.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

namespace standin {

namespace {

void AppendBytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::string*>(context);
  bytes->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// The decoder reads through callbacks so that a request past the end is
// seen: stb fills missing bytes with zeros, and a truncated file would
// otherwise decode into an image partly made up.
struct ImageBytes {
  static constexpr int kStbBuffer = 128;  // stbi__context::buffer_start
  const std::string& bytes;
  size_t at = 0;
  bool readPastEnd = false;

  static int Read(void* user, char* data, int size) {
    auto* self = static_cast<ImageBytes*>(user);
    const size_t left = self->bytes.size() - self->at;
    // The decoder refills its buffer of kStbBuffer bytes one byte at a time
    // of need, so a short refill is the file's normal end; a longer read
    // (the pixel data of PNM or TGA) must be whole.
    if (size > 0 && (left == 0 || (size != kStbBuffer &&
                                   static_cast<size_t>(size) > left))) {
      self->readPastEnd = true;
    }
    const size_t taken = std::min(left, static_cast<size_t>(size));
    std::memcpy(data, self->bytes.data() + self->at, taken);
    self->at += taken;
    return static_cast<int>(taken);
  }
  static void Skip(void* user, int count) {
    auto* self = static_cast<ImageBytes*>(user);
    if (count < 0) {
      self->at -= std::min(self->at, static_cast<size_t>(-count));
      return;
    }
    const size_t left = self->bytes.size() - self->at;
    if (static_cast<size_t>(count) > left) self->readPastEnd = true;
    self->at += std::min(left, static_cast<size_t>(count));
  }
  static int AtEnd(void* user) {
    auto* self = static_cast<ImageBytes*>(user);
    return self->at >= self->bytes.size();
  }
};

constexpr stbi_io_callbacks kImageCallbacks = {
    &ImageBytes::Read, &ImageBytes::Skip, &ImageBytes::AtEnd};

}  // namespace

bool PnmHeaderNumbersFit(const std::string& bytes) {
  constexpr int kMostDigits = 9;  // 999,999,999 still fits an int
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t at = 2;  // after "P5" or "P6"
  for (int number = 0; number < 3; ++number) {
    while (at < bytes.size() && (isSpace(bytes[at]) || bytes[at] == '#')) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') {
          ++at;
        }
      } else {
        ++at;
      }
    }
    int digits = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
      if (++digits > kMostDigits) return false;
      ++at;
    }
    if (digits == 0) return true;  // not a number: the decoder refuses it
  }
  return true;
}

bool PngStartsWithAnEmptyDataChunk(const std::string& bytes) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (bytes.compare(0, 8, kSignature, 8) != 0) return false;
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1]))
               << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2]))
               << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
  };
  size_t at = 8;
  while (at + 8 <= bytes.size()) {
    const uint32_t length = be32(at);
    if (bytes.compare(at + 4, 4, "IDAT") == 0) return length == 0;
    if (length > bytes.size()) return false;  // the decoder refuses it
    at += 12 + static_cast<size_t>(length);
  }
  return false;
}

std::optional<Image> ReadImageFile(const std::string& path,
                                   std::string* error) {
  std::string why;
  const std::optional<std::string> bytes =
      ReadUntrustedFile(path, kBitmapFile, &why);
  if (!bytes) {
    *error = "cannot open " + path + ": " + why;
    return std::nullopt;
  }
  const std::string undecodable =
      path + " holds no image data the host can decode";
  if (bytes->size() >= 2 && (*bytes)[0] == 'P' &&
      !PnmHeaderNumbersFit(*bytes)) {
    *error = undecodable + " (a number of its PNM header is out of range)";
    return std::nullopt;
  }
  // This stb copies the first data chunk into a buffer it has not made yet
  // when that chunk is empty (a null pointer to memcpy): refused before
  // decoding. Encoders write no empty data chunks.
  if (PngStartsWithAnEmptyDataChunk(*bytes)) {
    *error = undecodable + " (its first IDAT chunk is empty)";
    return std::nullopt;
  }
  // This stb converts 16-bit PNM samples to four channels as if they were
  // 8-bit, then reads twice the buffer it made: refused before decoding.
  {
    ImageBytes probe{*bytes};
    if (!bytes->empty() && (*bytes)[0] == 'P' &&
        stbi_is_16_bit_from_callbacks(&kImageCallbacks, &probe)) {
      *error = undecodable + " (16-bit PNM)";
      return std::nullopt;
    }
  }
  int width = 0, height = 0, channels = 0;
  {
    ImageBytes header{*bytes};
    if (!stbi_info_from_callbacks(&kImageCallbacks, &header, &width, &height,
                                  &channels)) {
      *error = undecodable + " (" + stbi_failure_reason() + ")";
      return std::nullopt;
    }
  }
  if (width <= 0 || height <= 0) {  // the PNM decoder lets 0 x 0 through
    *error = undecodable + " (no pixels)";
    return std::nullopt;
  }
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) >
      kMaxImagePixels) {
    *error = path + " is " + std::to_string(width) + " x " +
             std::to_string(height) + " pixels, more than the " +
             std::to_string(kMaxImagePixels) + " a bitmap may have";
    return std::nullopt;
  }
  ImageBytes source{*bytes};
  int decodedWidth = 0, decodedHeight = 0;
  stbi_uc* rgba = stbi_load_from_callbacks(
      &kImageCallbacks, &source, &decodedWidth, &decodedHeight, &channels, 4);
  if (!rgba) {
    *error = undecodable + " (" + stbi_failure_reason() + ")";
    return std::nullopt;
  }
  if (source.readPastEnd || decodedWidth != width || decodedHeight != height) {
    stbi_image_free(rgba);
    *error = undecodable + " (the image data is cut short or malformed)";
    return std::nullopt;
  }
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const stbi_uc* p = rgba + 4 * i;
    image.pixels[i] = static_cast<uint32_t>(p[3]) << 24 |
                      static_cast<uint32_t>(p[0]) << 16 |
                      static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  stbi_image_free(rgba);
  return image;
}

std::string EncodePng(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return "";
  std::vector<uint8_t> rgba(image.pixels.size() * 4);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint32_t pixel = image.pixels[i];
    rgba[4 * i + 0] = static_cast<uint8_t>(pixel >> 16);
    rgba[4 * i + 1] = static_cast<uint8_t>(pixel >> 8);
    rgba[4 * i + 2] = static_cast<uint8_t>(pixel);
    rgba[4 * i + 3] = static_cast<uint8_t>(pixel >> 24);
  }
  std::string png;
  if (!stbi_write_png_to_func(AppendBytes, &png, image.width, image.height, 4,
                              rgba.data(), image.width * 4)) {
    return "";
  }
  return png;
}

bool WritePngFile(const std::string& path, const Image& image,
                  std::string* error) {
  if (image.width <= 0 || image.height <= 0) {
    *error = "no pixels to write to " + path;
    return false;
  }
  const std::string png = EncodePng(image);
  if (png.empty()) {
    *error = "cannot encode " + path + " as PNG";
    return false;
  }
  // Written beside the path and renamed onto it when complete.
  OutputFile file;
  if (!file.Open(path, error)) return false;
  file.Write(png);
  return file.Commit(error);
}

}  // namespace standin
