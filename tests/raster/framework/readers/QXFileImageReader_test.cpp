/*
 * Checks how QXFileImageReader opens a file: it picks a stream by the file's size, reads a
 * five-byte header to choose between the two decoders, and then lets a world file beside the image
 * replace the decoder's georeferencing. Decoder doubles record which of them was built, with what
 * arguments and at what stream position. The script belongs to a DecoderDoubleScope, so tables of
 * cases create a new scope per case and set the script before building the reader. Failures are
 * compared by the numeric code of the exception.
 */
#include "raster/framework/readers/QXFileImageReader.h"

#include "raster/framework/io/QXFileStream.h"
#include "raster/framework/io/QXStdioStream.h"
#include "raster/framework/base/QXUtilException.h"
#include "tests/raster/framework/DecoderDoubles.h"
#include "tests/raster/framework/QXTestSupport.h"
#include "tests/raster/framework/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using doubles::DecoderDoubleScope;
using doubles::script;
using testfiles::TempFolder;

// The reader lives only inside the lambda, so it is already destroyed when this returns, after a
// successful open as well. That is why callers can expect readersAlive to be 0 in either case.
int32_t openCode(const std::string& path, int32_t mode = 0) {
  return codeOf([&] { QXFileImageReader reader(QXPath(path), nullptr, mode); });
}

// A refused header builds no decoder; both counts are then 0 and the position stays at -1.
struct HeaderCase {
  const char* what;
  std::string bytes;
  int32_t code;        // 0: opens
  int kv2, kv3;        // which double was built
  int64_t position;    // the stream's position when it was built
};

// The header is four magic characters and a version byte, read as a signed number. Version 3 goes
// to the newer decoder with the stream back at 0, so that it can read the header itself; anything
// lower goes to the older one at position 5. Thus 0x80 is -128 and counts as old, while 4 to 127
// are refused with 13021. Fewer than five bytes give 13006, even when the magic is right.
TEST(FormatDispatch, HeaderChoosesTheDecoderAtTheRightPosition) {
  const HeaderCase cases[] = {
      {"version 3 is the newer generation", testfiles::header(3), 0, 0, 1, 0},
      {"version 0", testfiles::header(0), 0, 1, 0, 5},
      {"version 1", testfiles::header(1), 0, 1, 0, 5},
      {"version 2", testfiles::header(2), 0, 1, 0, 5},
      {"version 0x80 is negative as a signed byte", testfiles::header(0x80), 0, 1, 0, 5},
      {"version 0xFF", testfiles::header(0xFF), 0, 1, 0, 5},
      {"version 4", testfiles::header(4), 13021, 0, 0, -1},
      {"version 5", testfiles::header(5), 13021, 0, 0, -1},
      {"version 127", testfiles::header(127), 13021, 0, 0, -1},
      {"wrong magic", std::string("OMBL") + std::string(12, '\0'), 13021, 0, 0, -1},
      {"exactly five bytes", std::string("ombl\0", 5), 0, 1, 0, 5},
      {"four bytes", "ombl", 13006, 0, 0, -1},
      {"empty file", "", 13006, 0, 0, -1},
  };
  TempFolder folder;
  for (const HeaderCase& c : cases) {
    // A new scope per case starts the counters from zero; without it the kv2 and kv3 counts would
    // add up over the table.
    DecoderDoubleScope doubles;
    EXPECT_EQ(openCode(folder.write("image.img", c.bytes)), c.code) << c.what;
    EXPECT_EQ(script().kv2Built, c.kv2) << c.what;
    EXPECT_EQ(script().kv3Built, c.kv3) << c.what;
    EXPECT_EQ(script().streamPosition, c.position) << c.what;
    EXPECT_EQ(script().readersAlive, 0) << c.what;
  }
}

TEST(FormatDispatch, MissingFileIs13002) {
  DecoderDoubleScope doubles;
  TempFolder folder;
  EXPECT_EQ(openCode(folder.file("no-such.img")), 13002);
  // The exact code is left open here; what matters is that the open fails and builds no decoder.
  EXPECT_NE(openCode(folder.path()), 0) << "a folder is no image file";
  EXPECT_EQ(script().kv2Built + script().kv3Built, 0);
}

TEST(FormatDispatch, ModeAndKeepOpenReachTheDecoder) {
  TempFolder folder;
  const std::string newer = folder.write("newer.img", testfiles::header(3));
  const std::string older = folder.write("older.img", testfiles::header(0));
  for (int32_t mode = 0; mode < 8; ++mode) {
    DecoderDoubleScope doubles;
    QXFileImageReader reader(QXPath(newer), nullptr, mode);
    EXPECT_EQ(script().mode, mode);
    // The lowest bit of the mode decides: 5 keeps the file open, 6 does not. The whole mode still
    // reaches the decoder unchanged.
    EXPECT_EQ(script().keepOpen, mode % 2 == 1) << mode;
    EXPECT_TRUE(reader.isKV3());
    EXPECT_TRUE(reader.hasKV3Header());
    // Built while the first reader is still alive, so both generations exist side by side;
    // script() now describes the later one.
    QXFileImageReader olderReader(QXPath(older), nullptr, mode);
    EXPECT_EQ(script().mode, mode);
    EXPECT_FALSE(olderReader.isKV3());
    EXPECT_FALSE(olderReader.hasKV3Header());
  }
}

TEST(FormatDispatch, ReaderTakesOverTheDecodersPropertiesAndForwards) {
  DecoderDoubleScope doubles;
  script().width = 321;
  script().height = 123;
  script().levels = 4;
  script().colorSpace = 3;
  script().georeferenced = true;
  // In the order X and Y resolution, X and Y origin, X and Y rotation. All six differ, so a getter
  // that returned its neighbour's value would show.
  const double geo[6] = {0.5, 0.25, 100.0, 200.0, 0.125, -0.125};
  std::copy(std::begin(geo), std::end(geo), script().geo);
  script().window = 256.0;
  script().level = 127.5;
  TempFolder folder;
  QXDelegateHolder holder;
  // No world file lies in the folder, so the decoder's own values must come through untouched.
  QXFileImageReader reader(QXPath(folder.write("a.img", testfiles::header(1))), &holder, 0);
  EXPECT_EQ(script().delegateHolder, &holder);
  EXPECT_EQ(reader.width(), 321);
  EXPECT_EQ(reader.height(), 123);
  // Colour space 3 is the grey one, with a single band.
  EXPECT_EQ(reader.numBands(), 1);
  EXPECT_EQ(reader.numLevels(), 4);
  EXPECT_EQ(reader.colorSpace(), 3);
  EXPECT_FALSE(reader.formatFlag());
  EXPECT_EQ(reader.blockSize(), 0);
  EXPECT_TRUE(reader.hasKV2Data());
  double v[6];
  EXPECT_TRUE(reader.xResolution(&v[0]));
  EXPECT_TRUE(reader.yResolution(&v[1]));
  EXPECT_TRUE(reader.xOrigin(&v[2]));
  EXPECT_TRUE(reader.yOrigin(&v[3]));
  EXPECT_TRUE(reader.xRotation(&v[4]));
  EXPECT_TRUE(reader.yRotation(&v[5]));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i], geo[i]) << i;
  double window = 0, level = 0, min = 0, max = 0;
  EXPECT_TRUE(reader.getWindowLevel(&window, &level));
  EXPECT_EQ(window, 256.0);
  EXPECT_EQ(level, 127.5);
  EXPECT_TRUE(reader.getDynamicRange(&min, &max));
  EXPECT_EQ(min, 0.0);
  EXPECT_EQ(max, 255.0);
  // The caller owns the stage. Being declared after the reader, it is destroyed before the reader
  // is.
  std::unique_ptr<QXRenderStage> stage(reader.createRenderStage());
  EXPECT_NE(stage, nullptr);
}

TEST(FormatDispatch, DecoderFailurePassesAndLeavesNothingOpen) {
  DecoderDoubleScope doubles;
  script().failConstruction = 8003;
  TempFolder folder;
  // The decoder's code comes out as it was thrown, not translated into one of the dispatch codes.
  EXPECT_EQ(openCode(folder.write("a.img", testfiles::header(0))), 8003);
  EXPECT_EQ(script().readersAlive, 0);
}

// There is no double scope here, so the real newer decoder is at work. The two codes tell who
// refused: version 3 passes the dispatch and fails in the decoder, version 9 is stopped by the
// dispatch with 13021.
TEST(FormatDispatch, NewerHeaderGoesToItsDecoderWhichRefusesAVersionItDoesNotAccept) {
  TempFolder folder;
  // Version bytes 3, 0, 0, 0: the newer decoder accepts only 3, 0, 26, ...
  EXPECT_EQ(openCode(folder.write("a.img", testfiles::header(3))), QXError::kKV3ReaderFormat);
  EXPECT_EQ(openCode(folder.write("b.img", testfiles::header(9))), 13021);
}

TEST(FileImageReader, StreamIsChosenByFileSize) {
  struct {
    int64_t size;
    bool fileStream;
  } const cases[] = {{16, false}, {2147483647, false}, {2147483648, true}};
  // The limit is the largest signed 32-bit number: 2147483647 bytes still use the stdio stream,
  // and one byte more switches to the file stream.
  TempFolder folder;
  for (const auto& c : cases) {
    DecoderDoubleScope doubles;
    const std::string path = folder.write("big.img", testfiles::header(0));
    // Growing the file this way writes no data, so a sparse file reaches 2 GB without filling the
    // disk. Where the file system cannot do it the test stops instead of checking the wrong size.
    std::error_code error;
    std::filesystem::resize_file(path, static_cast<uintmax_t>(c.size), error);
    ASSERT_FALSE(error) << "no sparse file of " << c.size << " bytes here";
    QXFileImageReader reader(QXPath(path), nullptr, 0);
    EXPECT_EQ(dynamic_cast<QXFileStream*>(script().stream) != nullptr, c.fileStream) << c.size;
    EXPECT_EQ(dynamic_cast<QXStdioStream*>(script().stream) != nullptr, !c.fileStream) << c.size;
    // The reader still exists at this point, and some platforms refuse to remove an open file. The
    // overload with an error code keeps that from throwing, and the result is ignored.
    std::filesystem::remove(path, error);
  }
}

// The extension starts at the last dot behind the last separator, where both slash and backslash
// separate. So city.v2.img loses just .img, a dot in old.maps is ignored, and a name without an
// extension gets one added. A path with no file name gives an empty result.
TEST(WorldFile, NameReplacesTheFileNamesExtensionOnly) {
  struct {
    const char* image;
    const char* world;
  } const cases[] = {
      {"C:\\maps\\city.img", "C:\\maps\\city.OBW"},
      {"C:\\old.maps\\city", "C:\\old.maps\\city.OBW"},
      {"C:\\maps\\city", "C:\\maps\\city.OBW"},
      {"/srv/old.maps/city.v2.img", "/srv/old.maps/city.v2.OBW"},
      {"city.", "city.OBW"},
      {"city", "city.OBW"},
      {"/srv/maps/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QXFileImageReader::worldFilePath(c.image), c.world) << c.image;
}

// The expected values are what the getters give once the lines of the text have replaced the
// decoder's values.
struct WorldCase {
  const char* what;
  std::string text;
  bool decoderGeoreferenced;
  double expected[6];  // X res, Y res, X origin, Y origin, X rot, Y rot
  bool georeferenced;
};

// The lines stand for X resolution, X rotation, Y rotation, Y resolution, X origin and Y origin,
// which is not the order of the getters. Each line present replaces one value and the rest keep
// the decoder's. The sixth line turns the flag on; a shorter file leaves it as it was. In the
// long-line case the first 79 characters make one piece, read as 1e79, and the left-over 3 counts
// as the second line, the X rotation.
TEST(WorldFile, LinesReplaceTheDecodersGeoreferencing) {
  // The double's own values: resolutions 1, origins 7 and 8, rotations 0.
  const WorldCase cases[] = {
      {"six lines", "2.5\n0\n0\n-2.5\n1000\n2000\n", false, {2.5, 2.5, 1000, 2000, 0, 0}, true},
      {"six lines with rotations", "2\n0.1\n0.2\n3\n-5\n-6\n", false, {2, 3, -5, -6, 0.1, 0.2}, true},
      {"five lines keep the flag off", "2.5\n0.5\n0.25\n-4\n1000\n", false, {2.5, 4, 1000, 8, 0.5, 0.25}, false},
      {"five lines keep the flag on", "2.5\n0.5\n0.25\n-4\n1000\n", true, {2.5, 4, 1000, 8, 0.5, 0.25}, true},
      {"no number reads as 0", "x\n", false, {0, 1, 7, 8, 0, 0}, false},
      {"a long line is read in pieces", std::string(79, '9') + "3\n4\n5\n6\n7\n", false,
       {1e79, 5, 6, 7, 3, 4}, true},
      {"empty file", "", true, {1, 1, 7, 8, 0, 0}, true},
  };
  TempFolder folder;
  for (const WorldCase& c : cases) {
    DecoderDoubleScope doubles;
    script().georeferenced = c.decoderGeoreferenced;
    // Origins other than 0 tell a value that was kept from one that was overwritten with 0.
    script().geo[2] = 7;
    script().geo[3] = 8;
    const std::string image = folder.write("map.img", testfiles::header(0));
    folder.write("map.OBW", c.text);
    QXFileImageReader reader(QXPath(image), nullptr, 0);
    double v[6];
    // The results are not checked because these getters fill in the value even for an image that
    // is not georeferenced, as the five-line case needs.
    reader.xResolution(&v[0]);
    reader.yResolution(&v[1]);
    reader.xOrigin(&v[2]);
    reader.yOrigin(&v[3]);
    reader.xRotation(&v[4]);
    reader.yRotation(&v[5]);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(v[i], c.expected[i]) << c.what << " value " << i;
    EXPECT_EQ(reader.isGeoreferenced(), c.georeferenced) << c.what;
  }
}

TEST(WorldFile, MissingWorldFileKeepsTheDecodersValues) {
  DecoderDoubleScope doubles;
  script().georeferenced = true;
  script().geo[0] = 3.0;
  TempFolder folder;
  QXFileImageReader reader(QXPath(folder.write("map.img", testfiles::header(0))), nullptr, 0);
  double x = 0;
  EXPECT_TRUE(reader.xResolution(&x));
  EXPECT_EQ(x, 3.0);
}

TEST(WorldFile, DotInAFolderNameIsNoExtension) {
  DecoderDoubleScope doubles;
  TempFolder folder;
  std::filesystem::create_directories(folder.file("old.maps"));
  const std::string image = folder.write("old.maps/city", testfiles::header(0));
  folder.write("old.maps/city.OBW", "2\n0\n0\n2\n10\n20\n");
  // A decoy: cutting the path at the dot of the folder name would lead to this file, and the X
  // resolution would be 9 instead of 2.
  folder.write("old.OBW", "9\n0\n0\n9\n90\n90\n");
  QXFileImageReader reader(QXPath(image), nullptr, 0);
  double x = 0;
  EXPECT_TRUE(reader.xResolution(&x));
  EXPECT_EQ(x, 2.0);
}

}  // namespace
