// Rendered bytes pinned by digest: writer-made grey, RGB and CMYK images
// rendered at several levels, regions, strip heights and buffer layouts must
// give exactly the bytes they gave when the digests were recorded. Any change
// in the order or precision of a float operation anywhere on the render path
// (entropy decoding, dequantisation and dither, lifting, synthesis, strips,
// the colour conversions into the buffer) shows up here as a new digest.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ostream>
#include <memory>
#include <string>

#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "raster/kv2/QXKV2RenderStage.h"
#include "tests/support/kv2/KV2Encoder.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv2/KV2TestStream.h"

namespace {

// SHA-256 of a byte string, as 64 lower-case hex digits.
std::string sha256(const std::vector<uint8_t>& data) {
  // One constant per round, read as k[i] in the round loop below, so the order matters as much as
  // the values.
  static constexpr uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  // Rotates right within 32 bits. n has to lie in 1 to 31: with n = 0 the left shift would be by
  // 32, which is undefined for a uint32_t. The calls below use 2 to 25.
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // The padding is appended to a copy, as the caller's bytes are const.
  std::vector<uint8_t> m = data;
  // The length in bits has to come from the unpadded data; "abc" gives 24.
  const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  // Padding brings the message to a multiple of 64 bytes: one 0x80, zeros up to 56 modulo 64, then
  // the eight length bytes. "abc" becomes 3 + 1 + 52 + 8 = 64 bytes. A message of 56 bytes has 57
  // after the 0x80, so the zeros run on to 120 and the total is 128, two blocks.
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  // The length goes in with its most significant byte first, the same order in which the words are
  // read below.
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  for (size_t off = 0; off < m.size(); off += 64) {
    // The first 16 words are the block itself, read big-endian; the other 48 are mixed from
    // earlier words, so they have to be filled in rising order.
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t{m[off + 4 * i]} << 24) | (uint32_t{m[off + 4 * i + 1]} << 16) |
             (uint32_t{m[off + 4 * i + 2]} << 8) | uint32_t{m[off + 4 * i + 3]};
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on a copy, because the state from before the block is still needed for the
    // addition after them.
    std::array<uint32_t, 8> v = h;
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
      const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      // The sums are meant to wrap modulo 2^32, which unsigned arithmetic guarantees.
      const uint32_t t1 = v[7] + s1 + ch + k[i] + w[i];
      const uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
      const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const uint32_t t2 = s0 + maj;
      // The braces build a whole new array before it is assigned, so each element on the right is
      // still the old value. Assigning element by element would need temporaries.
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    // Adding the old state chains the blocks: the next block starts from this sum.
    for (int i = 0; i < 8; ++i) h[i] += v[i];
  }
  std::string out;
  // Eight digits and the terminating zero.
  char hex[9];
  for (uint32_t x : h) {
    // The zero padding keeps words with leading zeros at eight digits; without it the digest could
    // come out shorter than 64.
    std::snprintf(hex, sizeof hex, "%08x", x);
    out += hex;
  }
  return out;
}

// Checks the hash itself, so that a failing render digest points at the render and not at this
// helper. The three inputs are an empty message, one that fits a single block, and one of 56 bytes
// whose padding spills into a second block.
TEST(RenderGoldenDigest, KnownAnswers) {
  EXPECT_EQ(sha256({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string abc = "abc";
  EXPECT_EQ(sha256(std::vector<uint8_t>(abc.begin(), abc.end())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(sha256(std::vector<uint8_t>(two.begin(), two.end())),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// One writer-made file: its bands, size and coding.
struct Source {
  // 1 is used for grey, 3 for RGB and 4 for CMYK.
  uint32_t bands;
  uint32_t width;
  uint32_t height;
  // The highest level rendered below is 5, on the one grey source that has five levels.
  uint32_t levels;
  float step;
  bool dither;
  uint32_t blockSide;      // block width and height
  uint32_t codeBlockSide;  // code-block width and height
  // Passed to the pattern generator; each source has its own, so no two share a seed.
  uint32_t seed;
};

// One render of a file: level, scene (at the level's coordinates) and the
// buffer it lands in.
struct Case {
  // Doubles as the suffix of the test name, so it has to be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  Source source;
  // 0 is full size, each positive step halves with rounding up, and -1 doubles. The grey source of
  // 523 x 389 is 262 x 195 at level 1, hence a scene ending at 261, 194.
  int32_t level;
  // Both corners are inclusive, in the order x0, y0, x1, y1. The scene may reach past the image,
  // as in GreyPastTheEdge.
  QXRect scene;
  int32_t colorSpace;
  int32_t dataType;
  int32_t bitsPerSample;
  // Affects only how the work is divided. Cases that differ in nothing but this or the budget
  // carry the same digest, which pins their equality as well.
  int32_t stripRows;
  const char* digest;
  // A working-memory budget for the render stage small enough that strips
  // are decoded in pieces (0: the stage's own). Pieces give the same bytes.
  uint64_t budget = 0;
};

// Band orders for the render target; the test picks one by the buffer's colour space, and grey
// buffers get none.
constexpr int32_t kBgr[3] = {2, 1, 0};
constexpr int32_t kKcmy[4] = {1, 2, 3, 0};

// Odd sizes make the halving round: 523 goes 262, 131, 66, 33, 17 over the five levels, and 389
// goes 195, 98, 49, 25, 13.
constexpr Source kGrey{1, 523, 389, 5, 1.0f, true, 64, 32, 11};
constexpr Source kGreyFine{1, 301, 207, 4, kv2test::kFinestStep, false, 48, 16, 12};
constexpr Source kRgb{3, 517, 383, 5, 1.0f, true, 64, 32, 13};
constexpr Source kRgbCoarse{3, 260, 199, 3, 4.0f, true, 40, 8, 14};
constexpr Source kCmyk{4, 333, 211, 4, 1.0f, true, 64, 16, 15};

// Colour spaces and data types of the buffers.
constexpr int32_t kRgbSpace = 0, kCmykSpace = 2, kGreySpace = 3;
// The data type does not settle the depth: kU16 is used with 12 and with 16 bits per sample, kF32
// with 8.
constexpr int32_t kU8 = 0, kU16 = 1, kF32 = 10;

// clang-format off
const Case kCases[] = {
    {"GreyFull", kGrey, 0, {0, 0, 522, 388}, kGreySpace, kU8, 8, 128,
     "7cc5d12a8a1fbb72d8d1e33e22939df46c1c683d844a07d577bff647073fb55c"},
    {"GreyFullStrips37", kGrey, 0, {0, 0, 522, 388}, kGreySpace, kU8, 8, 37,
     "7cc5d12a8a1fbb72d8d1e33e22939df46c1c683d844a07d577bff647073fb55c"},
    {"GreyFullInPieces", kGrey, 0, {0, 0, 522, 388}, kGreySpace, kU8, 8, 37,
     "7cc5d12a8a1fbb72d8d1e33e22939df46c1c683d844a07d577bff647073fb55c", 256 << 10},
    {"GreyLevel1", kGrey, 1, {0, 0, 261, 194}, kGreySpace, kU8, 8, 64,
     "835697a660830d799cb7ad400f560b396bdc680332ecb6a9904b4398d7baf791"},
    {"GreyLevel3", kGrey, 3, {0, 0, 65, 48}, kGreySpace, kU8, 8, 16,
     "db20eab92a24d0ce32a6a48555e28c0a21af7a232323c99edb21f88e93c617bc"},
    {"GreyLevel5", kGrey, 5, {0, 0, 16, 12}, kGreySpace, kU8, 8, 128,
     "9fa3bcc13f49fa4ab14ce8aa3d0cc38982b7522f1026fe7a871e6ea22e3a6364"},
    {"GreyMagnified", kGrey, -1, {100, 50, 499, 349}, kGreySpace, kU8, 8, 50,
     "75791b0173b2dee22d9523a2ab16c2bb382c8382c6ac8366f96370ed00b0fd6d"},
    {"GreyRegion", kGrey, 0, {131, 97, 402, 301}, kGreySpace, kU8, 8, 41,
     "a8e7463690f5c9fec06c903d28c51c8b0b834f88331350a07afc52a7a76f2377"},
    {"GreyPastTheEdge", kGrey, 1, {200, 150, 299, 249}, kGreySpace, kU8, 8, 30,
     "0f9706b4a29a252b18ffe3ae58fa1d7b5beddc128dbcea35f80f776c3a128294"},
    {"GreyTo16Bits", kGrey, 0, {0, 0, 522, 388}, kGreySpace, kU16, 12, 128,
     "631009ea43700a830643ba537d458145a486e83453caeab38ede786f772b1dc8"},
    {"GreyToFloat", kGrey, 2, {0, 0, 130, 97}, kGreySpace, kF32, 8, 20,
     "bf46016b5340c5bbdada389df9d7b32eb4b8e57840d1b0f33233b9631823b809"},
    {"GreyToRgb", kGrey, 1, {0, 0, 261, 194}, kRgbSpace, kU8, 8, 64,
     "6982d2472a5d620bec91d54cb0bdca455fbc7cb35f74fe46de717534689d1a6d"},
    {"GreyFineFull", kGreyFine, 0, {0, 0, 300, 206}, kGreySpace, kU8, 8, 128,
     "5d46c679e4cb69378da41d530083b3dbcb5657308d9846e513c15a553fbbbe20"},
    {"GreyFineLevel2", kGreyFine, 2, {0, 0, 75, 51}, kGreySpace, kU8, 8, 9,
     "399af2a6ac8856351ff4fb74dafc93bc0d0d015e35f8e898ede917425e4546e1"},
    {"RgbFull", kRgb, 0, {0, 0, 516, 382}, kRgbSpace, kU8, 8, 128,
     "db02f2dcb6a892df4dded46930a4598de44a6589c9a93d06af16834a49c07ab7"},
    {"RgbFullStrips53", kRgb, 0, {0, 0, 516, 382}, kRgbSpace, kU8, 8, 53,
     "db02f2dcb6a892df4dded46930a4598de44a6589c9a93d06af16834a49c07ab7"},
    {"RgbLevel1", kRgb, 1, {0, 0, 258, 191}, kRgbSpace, kU8, 8, 64,
     "887d29b61f6c054c0528393055568c47452d253de16cbfd96fe437a49dd8ad4d"},
    {"RgbLevel3", kRgb, 3, {0, 0, 64, 47}, kRgbSpace, kU8, 8, 128,
     "75e863229e7e0922c312ee0677ebb01450edf1e4ff88b79f3602bfcc5df58403"},
    {"RgbMagnified", kRgb, -1, {300, 200, 699, 499}, kRgbSpace, kU8, 8, 77,
     "b34e958342547a83ec9abc721fe12d60938d2f27dd1c5a33ed52acc2f99595fa"},
    {"RgbMagnifiedInPieces", kRgb, -1, {300, 200, 699, 499}, kRgbSpace, kU8, 8, 77,
     "b34e958342547a83ec9abc721fe12d60938d2f27dd1c5a33ed52acc2f99595fa", 512 << 10},
    {"RgbRegion", kRgb, 0, {101, 77, 400, 300}, kRgbSpace, kU8, 8, 33,
     "face8db98627d67f71c087bdacae44e10f347f4c4714a87c1dd683576ac38c18"},
    {"RgbTo16Bits", kRgb, 1, {0, 0, 258, 191}, kRgbSpace, kU16, 16, 64,
     "aae56e7c9532ebbfe9191e8c421d1b744c7e72601a29e83c6c88d58425bf8e45"},
    {"RgbToFloat", kRgb, 2, {0, 0, 129, 95}, kRgbSpace, kF32, 8, 32,
     "a6d29a071cdb37ca83ca1f3aa5e8b68bf3d88e19438cd2972c2482f4c28e01e0"},
    {"RgbToGrey", kRgb, 0, {0, 0, 516, 382}, kGreySpace, kU8, 8, 128,
     "3fa1d7f0bea54069a885f7b6353f383f43079cc26f72b4b6a6e25d68f38e65ff"},
    {"RgbCoarseFull", kRgbCoarse, 0, {0, 0, 259, 198}, kRgbSpace, kU8, 8, 128,
     "4a9783a4ec5b7593b471d7428aed1e5271995890c08bf6cf00fcd49665f6a13e"},
    {"RgbCoarseLevel2", kRgbCoarse, 2, {0, 0, 64, 49}, kRgbSpace, kU8, 8, 7,
     "9268788fc517c49061e15b84f3afac06bd27843bba9eef73dee6e0584a1eb104"},
    {"CmykToCmyk", kCmyk, 0, {0, 0, 332, 210}, kCmykSpace, kU8, 8, 128,
     "77f877e03b8709106f276b5357577456212a4b1fa4b894c1dccc6231e2f40119"},
    {"CmykToCmykLevel2", kCmyk, 2, {0, 0, 83, 52}, kCmykSpace, kU8, 8, 16,
     "5ac8a43b7450d790c22196f0a9adccdd05ed72cc5c87a2592bf7002577dff9d7"},
    {"CmykToRgb", kCmyk, 0, {0, 0, 332, 210}, kRgbSpace, kU8, 8, 45,
     "8b7365df77b3594018fe08253b45acbdb9940010a10f3f5aab4e3e418fb491d4"},
    {"CmykToRgbInPieces", kCmyk, 0, {0, 0, 332, 210}, kRgbSpace, kU8, 8, 45,
     "8b7365df77b3594018fe08253b45acbdb9940010a10f3f5aab4e3e418fb491d4", 512 << 10},
    {"CmykToRgbMagnified", kCmyk, -1, {0, 0, 665, 421}, kRgbSpace, kU8, 8, 128,
     "a77a24a450fba186a43eaf77afca4700c8a71e536e21bc824e70c0bf9db28b66"},
    {"CmykToGrey", kCmyk, 1, {20, 10, 150, 100}, kGreySpace, kU8, 8, 64,
     "80d13ddc455b4960d29f9ccf7332e10c95b32d5be66212afedbdddce26dcff92"},
};
// clang-format on

std::vector<uint8_t> fileFor(const Source& s) {
  // Encodes the source afresh for each case. The digests therefore also depend on the encoder and
  // the pattern generator: a change in either can alter them with the reader untouched.
  kv2test::EncodeOptions options;
  options.levels = s.levels;
  options.step = s.step;
  options.dither = s.dither;
  options.tiles.blockWidth = s.blockSide;
  options.tiles.blockHeight = s.blockSide;
  options.tiles.codeBlockWidth = s.codeBlockSide;
  options.tiles.codeBlockHeight = s.codeBlockSide;
  return kv2test::encodeKV2(kv2test::patternImage(s.width, s.height, s.bands, s.seed), options);
}

// GoogleTest finds this through the argument's namespace and prints the case's name in messages;
// otherwise it would dump the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RenderGolden : public ::testing::TestWithParam<Case> {
 protected:
  // Registration and release take the same fixture pointer and bracket each case, so the
  // converters are in place before a stage exists.
  void SetUp() override { registerPixelConverters(this); }
  void TearDown() override { releasePixelConverters(this); }
};

TEST_P(RenderGolden, BytesMatchTheRecordedDigest) {
  const Case& c = GetParam();
  // The declaration order matters: stage, reader and stream are destroyed in reverse, so the
  // objects the reader and the stage were made from outlive them.
  kv2test::TestStream stream(fileFor(c.source));
  stream.open();
  QXKV2ImageReader reader(&stream, nullptr, 0);
  const std::unique_ptr<QXRenderStage> stage(reader.createRenderStage());
  // The cast is unchecked and relies on this reader's stage being a QXKV2RenderStage. The budget
  // has to be set before the render it is meant to limit; 256 << 10 is 262144.
  if (c.budget) static_cast<QXKV2RenderStage&>(*stage).setWorkingBudget(c.budget);
  kv2test::RenderTarget target;
  target.colorSpace = c.colorSpace;
  target.dataType = c.dataType;
  target.bitsPerSample = c.bitsPerSample;
  target.stripRows = c.stripRows;
  if (c.colorSpace == kRgbSpace) target.bandMap = kBgr;
  if (c.colorSpace == kCmykSpace) target.bandMap = kKcmy;
  // The digest covers the whole buffer, so a single differing byte fails the case without saying
  // where it lies.
  EXPECT_EQ(sha256(kv2test::renderScene(*stage, c.scene, c.level, target)), c.digest);
}

// The generator replaces the numeric suffix, so that a single case can be filtered by name, for
// example Images/RenderGolden.BytesMatchTheRecordedDigest/GreyFull.
INSTANTIATE_TEST_SUITE_P(Images, RenderGolden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
