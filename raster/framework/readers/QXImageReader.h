// The image interface through which the framework sees one open image,
// whatever its codec generation, and the base that holds what every reader
// shares: georeferencing, the dither flag, the input colour map, the optional
// dynamic-range window and level, the pixel properties and the no-data
// samples. The decoders' readers, the stream reader and the file reader
// derive from it.
//
// The order of the virtual operations is the contract between the framework
// and every reader:
//   0 destroy, 1 width, 2 height, 3 numBands, 4 numLevels, 5 reserved5,
//   6 noDataPixel, 7 getVersion, 8 metadata, 9 decoder, 10 createRenderStage,
//   11 getWindowLevel, 12 getDynamicRange, 13 isKV3, 14 formatFlag,
//   15 blockSize, 16 hasKV2Data, 17 initFromMetadata, 18 readNoDither.
#pragma once

#include "raster/framework/pixels/QXColorMap.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/pixels/QXPixelValue.h"

#include <cstdint>
#include <optional>
#include <vector>

class QXDelegateHolder;
class QXKV2Decoder;
class QXMetadataHolder;
class QXRenderStage;

class QXImageReader {
 public:
  // Defaults: not georeferenced, resolutions 1.0, origins and rotations 0.0,
  // dithering on, no colour map, no window and level, default pixel
  // properties, no no-data samples. The holder (may be null) is not owned;
  // it is handed on to the decoders' readers.
  explicit QXImageReader(QXDelegateHolder* delegateHolder);
  virtual ~QXImageReader();
  QXImageReader(const QXImageReader&) = delete;
  QXImageReader& operator=(const QXImageReader&) = delete;

  // Full-resolution size, samples per pixel, resolution levels below full
  // resolution.
  virtual int32_t width() = 0;
  virtual int32_t height() = 0;
  virtual int32_t numBands() = 0;
  virtual int32_t numLevels() = 0;
  // Holds its place in the order; nothing calls it. Answers false.
  virtual bool reserved5();
  // A pixel with the reader's pixel properties and zeroed samples, the no-data
  // samples copied in when held, and the window and level (as floats) when
  // both are present.
  virtual QXPixelValue noDataPixel();
  // Writes the codec's version bytes (at most 4) to the caller's buffer.
  virtual void getVersion(uint8_t* out) = 0;
  // The image's metadata, owned by the reader.
  virtual QXMetadataHolder* metadata() = 0;
  // The older codec's decoder object, or null.
  virtual QXKV2Decoder* decoder();
  // A new render stage over this reader, owned by the caller. The reader
  // must outlive it.
  virtual QXRenderStage* createRenderStage() = 0;
  // False when the window or the level is absent; else both are written out.
  virtual bool getWindowLevel(double* window, double* level);
  // False when either is absent; else the range that the window and level
  // describe (rangeFromWindowLevel).
  virtual bool getDynamicRange(double* min, double* max);
  virtual bool isKV3() = 0;
  virtual bool formatFlag() = 0;
  virtual int32_t blockSize() = 0;
  virtual bool hasKV2Data() = 0;
  // Fills the base from the IMAGE:: tags of metadata(): dither flag,
  // georeferencing, data type, bits per sample, dynamic range, colour space,
  // input colour map and no-data samples. Throws 13022 for an unsupported data
  // type or colour scheme and 5004 for a tag of an unusable type; the reader
  // is then partly filled.
  virtual void initFromMetadata();
  // Dithering stays on unless the metadata has "IMAGE::NO_DITHER".
  virtual void readNoDither();

  const QXPixelProps& pixelProps() const { return pixelProps_; }
  int32_t colorSpace() const;
  const QXColorMap& colorMap() const { return colorMap_; }
  bool isGeoreferenced() const { return georeferenced_; }
  bool dither() const { return dither_; }
  QXDelegateHolder* delegateHolder() const { return delegateHolder_; }

  // Each writes its value to out and answers the georeferenced flag.
  bool xResolution(double* out) const { return answer(xResolution_, out); }
  bool yResolution(double* out) const { return answer(yResolution_, out); }
  bool xOrigin(double* out) const { return answer(xOrigin_, out); }
  bool yOrigin(double* out) const { return answer(yOrigin_, out); }
  bool xRotation(double* out) const { return answer(xRotation_, out); }
  bool yRotation(double* out) const { return answer(yRotation_, out); }

 protected:
  // Steps of initFromMetadata, usable on their own by the decoders' readers.
  void readGeoreference();
  void readInputLut();
  void readNoDataValue();

  bool georeferenced_ = false;
  double xResolution_ = 1.0;
  double yResolution_ = 1.0;
  double xOrigin_ = 0.0;
  double yOrigin_ = 0.0;
  double xRotation_ = 0.0;
  double yRotation_ = 0.0;
  bool dither_ = true;
  QXColorMap colorMap_;
  std::optional<double> window_;
  std::optional<double> level_;
  QXPixelProps pixelProps_;
  // Band count samples of the image's data type; empty when there are none.
  std::vector<uint8_t> noDataSamples_;
  QXDelegateHolder* delegateHolder_;

 private:
  bool answer(double value, double* out) const {
    if (out) *out = value;
    return georeferenced_;
  }
};

// min = (2 x level - window + 1) / 2, max = window + min - 1.
void rangeFromWindowLevel(double window, double level, double* min, double* max);
// window = max - min + 1, level = (max + min) / 2.
void windowLevelFromRange(double min, double max, double* window, double* level);
