// Writes sample KV2 images with our own writer, and checks the bitmaps a
// host rendered from them.
//
//   kv2sample write OUT.kv2 KIND [WIDTH HEIGHT LEVELS]
//       writes a smooth georeferenced image (KIND grey, rgb or cmyk; 256 x 192
//       with 3 levels unless given): resolution 0.5 by -0.5, origin
//       (1000.5, 2000.25).
//   kv2sample check IMAGE.bmp KIND WIDTH HEIGHT LEVEL
//       checks the bitmap of the whole sample rendered at the host's zoom
//       exponent LEVEL (positive magnifies): its size, and each pixel against
//       the sample's smooth function at that position (at level 0 the
//       sample's own pixels). KIND grey or rgb.
#include "tests/support/kv2/KV2Encoder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint32_t bandsOf(const std::string& kind) {
  if (kind == "grey") return 1;
  if (kind == "rgb") return 3;
  if (kind == "cmyk") return 4;
  return 0;
}

int write(const char* path, uint32_t bands, uint32_t width, uint32_t height, uint32_t levels) {
  kv2test::EncodeOptions options;
  options.levels = levels;
  options.metadata.push_back(kv2test::MetadataEntry{"IMAGE::XY_ORIGIN", 7, {2, 1}, {1000.5, 2000.25}, {}});
  options.metadata.push_back(kv2test::MetadataEntry{"IMAGE::X_RESOLUTION", 7, {1, 1}, {0.5}, {}});
  options.metadata.push_back(kv2test::MetadataEntry{"IMAGE::Y_RESOLUTION", 7, {1, 1}, {-0.5}, {}});
  kv2test::saveFile(path, kv2test::encodeKV2(kv2test::smoothImage(width, height, bands), options));
  std::printf("wrote %s: %u x %u, %u bands, %u levels\n", path, width, height, bands, levels);
  return 0;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

int check(const char* path, uint32_t bands, uint32_t width, uint32_t height, int32_t level) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
    std::fprintf(stderr, "%s is no bitmap\n", path);
    return 1;
  }
  const uint32_t offset = le32(bmp, 10);
  const auto w = static_cast<int32_t>(le32(bmp, 18));
  const auto h = std::abs(static_cast<int32_t>(le32(bmp, 22)));
  const uint32_t bpp = bmp[28] | (bmp[29] << 8);
  const double scale = std::ldexp(1.0, level);
  const auto ew = static_cast<int32_t>(width * scale), eh = static_cast<int32_t>(height * scale);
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
  // Level 0 gives the sample's own pixels; other levels follow the smooth
  // function within a few steps (the filters are not those of a box or a
  // linear interpolation).
  const double tolerance = level == 0 ? (bands == 1 ? 0.0 : 1.0) : 4.0;
  double worst = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (uint32_t b = 0; b < bands; ++b) {
        const uint8_t got = bmp[offset + y * stride + static_cast<size_t>(x) * (bands == 1 ? 1 : 3) +
                                (bands == 1 ? 0 : 2 - b)];
        double expected = kv2test::smoothValue(x / scale, y / scale, b, width, height);
        if (level == 0) expected = std::lround(expected);
        expected = std::fmin(255.0, std::fmax(0.0, expected));
        worst = std::fmax(worst, std::fabs(got - expected));
      }
  std::printf("%s: %d x %d, largest difference %.2f (allowed %.2f)\n", path, w, h, worst, tolerance);
  return worst <= tolerance ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "write") == 0 && bandsOf(argv[3]) && (argc == 4 || argc == 7)) {
    const bool sized = argc == 7;
    return write(argv[2], bandsOf(argv[3]), sized ? std::atoi(argv[4]) : 256, sized ? std::atoi(argv[5]) : 192,
                 sized ? std::atoi(argv[6]) : 3);
  }
  if (argc == 7 && std::strcmp(argv[1], "check") == 0 && (bandsOf(argv[3]) == 1 || bandsOf(argv[3]) == 3))
    return check(argv[2], bandsOf(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  std::fprintf(stderr,
               "usage: kv2sample write OUT.kv2 grey|rgb|cmyk [WIDTH HEIGHT LEVELS]\n"
               "       kv2sample check IMAGE.bmp grey|rgb WIDTH HEIGHT LEVEL\n");
  return 2;
}
