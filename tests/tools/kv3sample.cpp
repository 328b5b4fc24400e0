// Writes sample KV3 images with our own writer, and checks the bitmaps a
// host rendered from them.
//
//   kv3sample write OUT.kv3 KIND [WIDTH HEIGHT LEVELS]
//       writes a smooth georeferenced image (KIND grey or rgb; 256 x 192
//       with 3 levels unless given): resolution 0.5 by -0.5, origin
//       (1000.5, 2000.25).
//   kv3sample check IMAGE.bmp KIND WIDTH HEIGHT LEVEL
//       checks the bitmap of the whole sample rendered at the host's zoom
//       exponent LEVEL (positive magnifies): its size, and each pixel
//       against what the writer says the image is at that level (magnified:
//       the image interpolated between its pixels).
#include "tests/support/kv3/KV3Encoder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint16_t bandsOf(const std::string& kind) {
  if (kind == "grey") return 1;
  if (kind == "rgb") return 3;
  return 0;
}

kv3test::EncodedKV3 sample(uint16_t bands, uint32_t width, uint32_t height, uint32_t levels) {
  kv3test::EncodeOptions options;
  options.levels = levels;
  options.blockSize = 32;
  options.transformCode = bands == 3 ? 10 : 1;
  kv3test::GeoRecord geo;
  geo.flags = 1;
  geo.transform = {1000.5, 2000.25, 1000.5 + 0.5 * width, 2000.25 - 0.5 * height, 0.5, -0.5};
  options.geo = geo;
  return kv3test::encodeKV3(kv3test::smoothImage(width, height, bands, 0, 255, 11), options);
}

int write(const char* path, uint16_t bands, uint32_t width, uint32_t height, uint32_t levels) {
  const kv3test::EncodedKV3 e = sample(bands, width, height, levels);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(e.file.data()), static_cast<std::streamsize>(e.file.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  std::printf("wrote %s: %u x %u, %u bands, %u levels\n", path, width, height, bands, levels);
  return 0;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

int check(const char* path, uint16_t bands, uint32_t width, uint32_t height, int32_t level) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
    std::fprintf(stderr, "%s is no bitmap\n", path);
    return 1;
  }
  const uint32_t offset = le32(bmp, 10);
  const auto w = static_cast<int32_t>(le32(bmp, 18));
  const auto rawHeight = static_cast<int32_t>(le32(bmp, 22));
  const int32_t h = std::abs(rawHeight);
  const uint32_t bpp = bmp[28] | (bmp[29] << 8);
  const uint32_t levels = 3;
  if (level < -static_cast<int32_t>(levels) || level > 8) {
    std::fprintf(stderr, "level %d is not rendered\n", level);
    return 1;
  }
  const kv3test::EncodedKV3 e = sample(bands, width, height, levels);
  // The image at the level, per band.
  std::vector<kv3test::Plane> want;
  for (uint16_t b = 0; b < bands; ++b)
    want.push_back(level <= 0 ? e.at(static_cast<uint32_t>(-level), b)
                              : kv3test::magnify(e.at(0, b), static_cast<uint32_t>(level)));
  const auto ew = static_cast<int32_t>(want[0].width), eh = static_cast<int32_t>(want[0].height);
  if (w != ew || h != eh || bpp != (bands == 1 ? 8u : 24u)) {
    std::fprintf(stderr, "bitmap of %d x %d, %u bits; expected %d x %d, %u bits\n", w, h, bpp, ew, eh,
                 bands == 1 ? 8u : 24u);
    return 1;
  }
  const size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  if (bmp.size() < offset + stride * static_cast<size_t>(h)) {
    std::fprintf(stderr, "the bitmap is short\n");
    return 1;
  }
  int64_t wrong = 0;
  for (int32_t y = 0; y < h; ++y) {
    // Rows run bottom-up when the stored height is positive.
    const size_t row = static_cast<size_t>(rawHeight > 0 ? h - 1 - y : y);
    for (int32_t x = 0; x < w; ++x)
      for (uint16_t b = 0; b < bands; ++b) {
        const uint8_t got = bmp[offset + row * stride + static_cast<size_t>(x) * (bands == 1 ? 1 : 3) +
                                (bands == 1 ? 0 : 2 - b)];
        if (got != want[b].at(static_cast<uint32_t>(x), static_cast<uint32_t>(y))) ++wrong;
      }
  }
  std::printf("%s: %d x %d, %lld samples differ\n", path, w, h, static_cast<long long>(wrong));
  return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "write") == 0 && bandsOf(argv[3]) && (argc == 4 || argc == 7)) {
    const bool sized = argc == 7;
    return write(argv[2], bandsOf(argv[3]), sized ? std::atoi(argv[4]) : 256, sized ? std::atoi(argv[5]) : 192,
                 sized ? std::atoi(argv[6]) : 3);
  }
  if (argc == 7 && std::strcmp(argv[1], "check") == 0 && bandsOf(argv[3]))
    return check(argv[2], bandsOf(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  std::fprintf(stderr,
               "usage: kv3sample write OUT.kv3 grey|rgb [WIDTH HEIGHT LEVELS]\n"
               "       kv3sample check IMAGE.bmp grey|rgb WIDTH HEIGHT LEVEL\n");
  return 2;
}
