// Writes sample KV3 images with our own writer, and checks the bitmaps a
// host rendered from them.
//
//   kv3sample write OUT.kv3 KIND [WIDTH HEIGHT LEVELS]
//       writes a smooth georeferenced image (KIND grey or rgb; 256 x 192
//       with 3 levels unless given): resolution 0.5 by -0.5, origin
//       (1000.5, 2000.25).
//       KIND mosaic writes a grey mosaic of that size: a KV3 tile on the
//       left half (3 levels) and an embedded KV2 file of our KV2 writer on
//       the right (1 level, decimated beyond it), georeferenced alike.
//   kv3sample check IMAGE.bmp KIND WIDTH HEIGHT LEVEL
//       checks the bitmap of the whole sample rendered at the host's zoom
//       exponent LEVEL (positive magnifies): its size, and each pixel
//       against what the writer says the image is at that level (magnified:
//       the image interpolated between its pixels).
#include "raster/colour/QXPixelConverters.h"
#include "tests/raster/kv3/KV2Alone.h"
#include "tests/support/kv2/KV2Encoder.h"
#include "tests/support/kv3/KV3Encoder.h"
#include "tests/support/kv3/KV3Mosaic.h"

#include <algorithm>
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
  if (kind == "grey" || kind == "mosaic") return 1;
  if (kind == "rgb") return 3;
  return 0;
}

// The mosaic sample: the KV3 tile's records and the KV2 file, and the
// mosaic's file.
struct MosaicSample {
  kv3test::EncodedKV3 left;
  std::vector<uint8_t> right;
  std::vector<uint8_t> file;
  uint32_t leftWidth = 0, rightWidth = 0, height = 0;
};

MosaicSample mosaicSample(uint32_t width, uint32_t height) {
  MosaicSample m;
  m.leftWidth = width / 2;
  m.rightWidth = width - m.leftWidth;
  m.height = height;
  kv3test::EncodeOptions options;
  options.levels = 3;
  options.blockSize = 32;
  options.geo = kv3test::tileGeoRecord(1000.5, 2000.25, 0.5, -0.5, m.leftWidth, height);
  m.left = kv3test::encodeKV3(kv3test::smoothImage(m.leftWidth, height, 1, 0, 255, 11), options);
  kv2test::EncodeOptions kv2;
  kv2.levels = 1;
  kv2.metadata = kv3test::kv2Georeferencing(1000.5 + 0.5 * m.leftWidth, 2000.25, 0.5, -0.5);
  m.right = kv2test::encodeKV2(kv2test::smoothImage(m.rightWidth, height, 1), kv2);
  kv3test::Mosaic mosaic;
  mosaic.tiles.push_back({1, m.left.image, {}});
  mosaic.tiles.push_back({2, std::nullopt, m.right});
  m.file = kv3test::writeMosaic(mosaic);
  return m;
}

// The mosaic at a level (magnified for a negative one): the KV3 tile as
// the writer says, the KV2 tile as its file renders alone (beyond its one
// level, decimated), side by side.
kv3test::Plane mosaicAt(const MosaicSample& m, int32_t level) {
  const kv3test::Plane left = level >= 0 ? m.left.at(static_cast<uint32_t>(level), 0)
                                         : kv3test::magnify(m.left.at(0, 0), static_cast<uint32_t>(-level));
  const int32_t own = std::min(level, 1);
  int32_t w = 0, h = 0;
  std::vector<uint8_t> right = kv3test::renderKV2Alone(m.right, QXRect{}, own, 0, 8, true, &w, &h);
  if (level > own) right = kv3test::decimate(right, w, h, 1, level - own, &w, &h);
  std::vector<kv3test::PlacedImage> placed(2);
  placed[0].width = static_cast<int32_t>(left.width);
  placed[0].height = static_cast<int32_t>(left.height);
  placed[0].samples.assign(left.samples.begin(), left.samples.end());
  placed[1].column = m.leftWidth;
  placed[1].width = w;
  placed[1].height = h;
  placed[1].samples = right;
  const auto width = static_cast<int32_t>(m.leftWidth + m.rightWidth), height = static_cast<int32_t>(m.height);
  const int32_t mw = level >= 0 ? ((width - 1) >> level) + 1 : width << -level;
  const int32_t mh = level >= 0 ? ((height - 1) >> level) + 1 : height << -level;
  const std::vector<uint8_t> bytes = kv3test::composeMosaic(mw, mh, level, 1, placed, {});
  kv3test::Plane out(static_cast<uint32_t>(mw), static_cast<uint32_t>(mh));
  out.samples.assign(bytes.begin(), bytes.end());
  return out;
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

int write(const char* path, bool mosaic, uint16_t bands, uint32_t width, uint32_t height, uint32_t levels) {
  const std::vector<uint8_t> file = mosaic ? mosaicSample(width, height).file : sample(bands, width, height, levels).file;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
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

int check(const char* path, bool mosaic, uint16_t bands, uint32_t width, uint32_t height, int32_t level) {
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
  // The image at the level, per band.
  std::vector<kv3test::Plane> want;
  if (mosaic) {
    want.push_back(mosaicAt(mosaicSample(width, height), -level));
  } else {
    const kv3test::EncodedKV3 e = sample(bands, width, height, levels);
    for (uint16_t b = 0; b < bands; ++b)
      want.push_back(level <= 0 ? e.at(static_cast<uint32_t>(-level), b)
                                : kv3test::magnify(e.at(0, b), static_cast<uint32_t>(level)));
  }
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
  // The KV2 tile of the mosaic renders through the conversions.
  registerPixelConverters();
  if (argc >= 4 && std::strcmp(argv[1], "write") == 0 && bandsOf(argv[3]) && (argc == 4 || argc == 7)) {
    const bool sized = argc == 7;
    return write(argv[2], std::strcmp(argv[3], "mosaic") == 0, bandsOf(argv[3]), sized ? std::atoi(argv[4]) : 256,
                 sized ? std::atoi(argv[5]) : 192, sized ? std::atoi(argv[6]) : 3);
  }
  if (argc == 7 && std::strcmp(argv[1], "check") == 0 && bandsOf(argv[3]))
    return check(argv[2], std::strcmp(argv[3], "mosaic") == 0, bandsOf(argv[3]), std::atoi(argv[4]),
                 std::atoi(argv[5]), std::atoi(argv[6]));
  std::fprintf(stderr,
               "usage: kv3sample write OUT.kv3 grey|rgb|mosaic [WIDTH HEIGHT LEVELS]\n"
               "       kv3sample check IMAGE.bmp grey|rgb|mosaic WIDTH HEIGHT LEVEL\n");
  return 2;
}
