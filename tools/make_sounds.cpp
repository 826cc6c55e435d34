// make_sounds: writes the sample aircraft's sounds into a folder as 16-bit
// mono PCM WAVE files at 8000 frames a second, synthesised from tones and
// noise. The output is the same on every run.
//
//   make_sounds aircraft/kx9/sound
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each sound is a function from time in seconds to a sample value, which Synthesise calls once per
// frame in rising time order. That order matters, because the generators carry a running phase or
// noise state from one call to the next. main checks the folder, builds the three sample vectors
// in memory, then has WriteWave clip, pack and write each one.
constexpr int kRate = 8000;
constexpr double kPi = 3.14159265358979323846;

// A small linear congruential generator: the same noise everywhere.
class Noise {
 public:
  double Next() {  // -1 .. 1
    // The unsigned arithmetic wraps modulo 2^32, which is well defined and part of the generator.
    state_ = state_ * 1664525u + 1013904223u;
    // Drops the low 8 bits, the least random ones in such a generator. The remaining 24 bits
    // divided by 2^23 give 0 to just under 2, so the result can be -1 but stays below 1.
    return static_cast<double>(state_ >> 8) / (1u << 23) - 1.0;
  }

 private:
  uint32_t state_ = 12345u;
};

// Rises over `in` seconds and falls over `out` seconds at the end.
double Envelope(double t, double length, double in, double out) {
  if (t < in) return t / in;
  if (t > length - out) return std::max(0.0, (length - t) / out);
  return 1.0;
}

// Low byte first, as WAVE requires, whatever the host's byte order.
void PutU16(std::string& bytes, uint32_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& bytes, uint32_t value) {
  PutU16(bytes, value & 0xFFFF);
  PutU16(bytes, value >> 16);
}

bool WriteWave(const std::string& path, const std::vector<double>& samples) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::string bytes = "RIFF";
  // Counts what follows this field: 4 bytes of "WAVE", 24 of format chunk, 8 of data header, then
  // the samples. Two seconds make 32000 data bytes, so 32036 is stored.
  PutU32(bytes, 36 + dataBytes);
  bytes += "WAVEfmt ";
  PutU32(bytes, 16);
  PutU16(bytes, 1);  // PCM
  PutU16(bytes, 1);  // mono
  PutU32(bytes, kRate);
  // Bytes per second; the next two fields are bytes per frame and bits per sample. All three must
  // change together with the sample format.
  PutU32(bytes, kRate * 2);
  PutU16(bytes, 2);
  PutU16(bytes, 16);
  bytes += "data";
  PutU32(bytes, dataBytes);
  for (double sample : samples) {
    const double clipped = std::max(-1.0, std::min(1.0, sample));
    // Going through int16_t keeps the two's complement pattern: -1.0 becomes -32000, stored as 00
    // 83.
    PutU16(bytes, static_cast<uint16_t>(
                      static_cast<int16_t>(std::lround(clipped * 32000.0))));
  }
  // Binary mode keeps Windows from expanding sample bytes that equal a newline.
  std::ofstream file(path, std::ios::binary);
  file << bytes;
  return static_cast<bool>(file);
}

std::vector<double> Synthesise(double seconds,
                               const std::function<double(double)>& at) {
  std::vector<double> samples(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = at(static_cast<double>(i) / kRate);
  }
  return samples;
}

// The canopy's electric motor: a buzzing tone that rises as it runs.
std::vector<double> Canopy() {
  const double length = 2.0;
  double phase = 0.0;
  return Synthesise(length, [&](double t) {
    // Adding up the phase keeps the wave continuous while the pitch climbs from 90 to 120 Hz.
    phase += 2 * kPi * (90.0 + 15.0 * t) / kRate;
    const double tone = 0.5 * std::sin(phase) + 0.25 * std::sin(2 * phase) +
                        0.12 * std::sin(3 * phase);
    return 0.7 * tone * Envelope(t, length, 0.08, 0.2);
  });
}

// A gear door: a hydraulic hiss closing on a thump.
std::vector<double> GearDoor() {
  const double length = 0.6;
  Noise noise;
  double smooth = 0.0;
  return Synthesise(length, [&](double t) {
    // A one-pole low-pass filter: each step moves a fifth of the way to the new noise value, which
    // dulls the hiss.
    smooth += 0.2 * (noise.Next() - smooth);
    const double hiss = 0.6 * smooth * Envelope(t, length, 0.05, 0.15);
    const double sinceThump = t - 0.48;
    // The sine starts at zero, so the thump enters without a click. It skips the envelope and
    // relies on its own decay, down to about 0.02 by the end.
    const double thump = sinceThump < 0
                             ? 0.0
                             : 0.8 * std::sin(2 * kPi * 55.0 * sinceThump) *
                                   std::exp(-sinceThump * 30.0);
    return hiss + thump;
  });
}

// The flap motor: a steady whine with a slow wobble.
std::vector<double> Flaps() {
  const double length = 2.0;
  double phase = 0.0;
  return Synthesise(length, [&](double t) {
    phase += 2 * kPi * (400.0 - 10.0 * t) / kRate;
    const double tone = 0.45 * std::sin(phase) + 0.15 * std::sin(2 * phase);
    // Swings the loudness between 0.7 and 1.0 six times a second.
    const double wobble = 0.85 + 0.15 * std::sin(2 * kPi * 6.0 * t);
    return 0.6 * tone * wobble * Envelope(t, length, 0.1, 0.25);
  });
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(
      "Writes the sample aircraft's three sounds (canopy.wav, geardoor.wav, "
      "flaps.wav) into FOLDER as 16-bit mono PCM WAVE files at 8000 frames "
      "a second, synthesised from tones and noise: the same bytes on every "
      "run. Files of those names in FOLDER are replaced.",
      "make_sounds");
  app.footer("Example: make_sounds aircraft/kx9/sound");
  std::string folder;
  app.add_option("FOLDER", folder,
                 "the folder to write the sounds into; it must exist")
      ->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& problem) {
    const int status = app.exit(problem);
    // A help request keeps status 0; every other parse problem becomes 2, the status also used for
    // a bad folder.
    return status == 0 ? 0 : 2;
  }
  std::error_code failure;
  // The error_code overload reports failure as false instead of throwing.
  if (!std::filesystem::is_directory(folder, failure)) {
    std::fprintf(stderr,
                 "make_sounds: %s is not a folder; make it first, or name "
                 "the folder to write the sounds into (make_sounds --help)\n",
                 folder.c_str());
    return 2;
  }
  const struct {
    const char* name;
    std::vector<double> samples;
  } sounds[] = {
      {"canopy.wav", Canopy()},
      {"geardoor.wav", GearDoor()},
      {"flaps.wav", Flaps()},
  };
  for (const auto& sound : sounds) {
    const std::string path = folder + "/" + sound.name;
    if (!WriteWave(path, sound.samples)) {
      std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
      // Stops at the first failure; sounds already written stay in the folder.
      return 1;
    }
    std::printf("%s: %.2f s\n", path.c_str(),
                static_cast<double>(sound.samples.size()) / kRate);
  }
  return 0;
}
