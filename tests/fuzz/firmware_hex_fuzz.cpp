// Fuzzes the Intel HEX reader of the controller-firmware loader with whole
// file contents. Beside the sanitizers it checks the reader against a small
// model of the rules it keeps (lines read 47 characters at a time, record
// mark, header and data digits, byte count against the characters there, data
// records inside the 4096-byte image): a file the model refuses must be
// refused, and an accepted file must give the model's image.
#include "Driver_Code/link/CCypressFirmware.h"
#include "tests/support/recorder/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace {

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of `n` hex digits at `p`, or -1.
int field(const std::string& s, size_t at, size_t n) {
  int value = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = digit(s[at + i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

// The lines as the reader gets them from a text-mode file: CR LF reads as
// LF, and a line longer than 48 characters (47 and its line feed) comes in
// pieces.
std::vector<std::string> lines(const uint8_t* data, size_t size) {
  std::vector<std::string> out;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\r' && i + 1 < size && data[i + 1] == '\n') {
      c = '\n';
      ++i;
    }
    line += c;
    if (c == '\n' || line.size() == 48) out.push_back(std::exchange(line, {}));
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// The image the reader must produce, or nullopt for a file it must refuse.
std::optional<std::vector<uint8_t>> model(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(kFirmwareImageSize, 0);
  for (std::string line : lines(data, size)) {
    line = line.c_str();  // the reader sees the line up to a NUL
    if (line.empty() || line[0] != ':') return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.size() < 9) return std::nullopt;
    const int count = field(line, 1, 2), address = field(line, 3, 4), type = field(line, 7, 2);
    if (count < 0 || address < 0 || type < 0) return std::nullopt;
    if (line.size() < 9 + 2 * static_cast<size_t>(count)) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
      const int b = field(line, 9 + 2 * static_cast<size_t>(i), 2);
      if (b < 0) return std::nullopt;
      bytes.push_back(static_cast<uint8_t>(b));
    }
    if (type != 0) continue;
    if (static_cast<size_t>(address) + bytes.size() > kFirmwareImageSize) return std::nullopt;
    std::copy(bytes.begin(), bytes.end(), image.begin() + address);
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zvotest::TempFolder* folder = new zvotest::TempFolder();
  static const std::string path = folder->path() + "\\bin\\firmware.hex";
  zvotest::writeFile(folder->binFile("firmware.hex"), std::string(reinterpret_cast<const char*>(data), size));

  CCypressFirmware firmware(path.c_str());
  const auto expected = model(data, size);
  if (firmware.IsReady() != expected.has_value()) {
    std::fprintf(stderr, "reader %s a file the model %s\n", firmware.IsReady() ? "accepted" : "refused",
                 expected ? "accepts" : "refuses");
    std::abort();
  }
  if (expected && std::memcmp(expected->data(), firmware.Image(), kFirmwareImageSize) != 0) {
    std::fprintf(stderr, "the image differs from the model's\n");
    std::abort();
  }
  return 0;
}
