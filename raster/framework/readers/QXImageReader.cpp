/*
 * Turns an image's metadata tags into the fields that describe its pixels, georeference, dynamic
 * range, colour table and no-data value, and answers queries from those fields. initFromMetadata()
 * drives the work in a fixed order: the data type is settled before the colour table and the
 * no-data samples, because both are packed in that type. Two free functions at the end convert
 * between window and level and an inclusive minimum and maximum.
 */
#include "raster/framework/readers/QXImageReader.h"

#include "raster/framework/metadata/QXMetadata.h"
#include "raster/framework/base/QXUtilException.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kNoDither = "IMAGE::NO_DITHER";
constexpr const char* kXYOrigin = "IMAGE::XY_ORIGIN";
constexpr const char* kXResolution = "IMAGE::X_RESOLUTION";
constexpr const char* kYResolution = "IMAGE::Y_RESOLUTION";
constexpr const char* kXRotation = "IMAGE::X_ROTATION";
constexpr const char* kYRotation = "IMAGE::Y_ROTATION";
constexpr const char* kDataType = "IMAGE::DATA_TYPE";
constexpr const char* kBitsPerSample = "IMAGE::BITS_PER_SAMPLE";
constexpr const char* kWindow = "IMAGE::DYNAMIC_RANGE_WINDOW";
constexpr const char* kLevel = "IMAGE::DYNAMIC_RANGE_LEVEL";
constexpr const char* kColorScheme = "IMAGE::COLOR_SCHEME";
constexpr const char* kInputLut = "IMAGE::INPUT_LUT";
constexpr const char* kDefaultDataValue = "IMAGE::DEFAULT_DATA_VALUE";
constexpr const char* kNoDataValue = "IMAGE::NO_DATA_VALUE";

// Bit length of the window truncated to an unsigned 32-bit value, minus one
// (window 256 gives 8); a window below 1 or NaN gives 0 bits.
int32_t bitsForWindow(double window) {
  // Written as a negation so that NaN, which fails every comparison, also leaves here.
  if (!(window >= 1.0)) return 0;
  // Capped first, because converting a double beyond the 32-bit range is undefined. A window of
  // 300 has nine binary digits and gives 8.
  uint32_t v = window >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(window);
  int32_t length = 0;
  for (; v != 0; v >>= 1) ++length;
  return length - 1;
}

}  // namespace

QXImageReader::QXImageReader(QXDelegateHolder* delegateHolder) : delegateHolder_(delegateHolder) {}

QXImageReader::~QXImageReader() = default;

bool QXImageReader::reserved5() { return false; }

QXKV2Decoder* QXImageReader::decoder() { return nullptr; }

int32_t QXImageReader::colorSpace() const { return pixelProps_.colorSpace(); }

QXPixelValue QXImageReader::noDataPixel() {
  QXPixelValue pixel(pixelProps_);
  // Window and level are used only as a pair, here and in the getters below.
  if (window_ && level_) {
    pixel.setWindow(static_cast<float>(*window_));
    pixel.setLevel(static_cast<float>(*level_));
  }
  if (!noDataSamples_.empty() && pixel.samples()) {
    const size_t size = static_cast<size_t>(pixel.sampleBytes());
    // Copies the smaller of the two sizes, so neither the pixel's buffer nor the stored bytes are
    // overrun.
    std::memcpy(pixel.samples(), noDataSamples_.data(), std::min(size, noDataSamples_.size()));
  }
  return pixel;
}

// Either output may be null. On false neither is written, so the caller's values stay as they
// were.
bool QXImageReader::getWindowLevel(double* window, double* level) {
  if (!window_ || !level_) return false;
  if (window) *window = *window_;
  if (level) *level = *level_;
  return true;
}

bool QXImageReader::getDynamicRange(double* min, double* max) {
  if (!window_ || !level_) return false;
  // The conversion writes through both pointers unconditionally, so it gets locals and the caller
  // may still pass null for either.
  double lo = 0.0;
  double hi = 0.0;
  rangeFromWindowLevel(*window_, *level_, &lo, &hi);
  if (min) *min = lo;
  if (max) *max = hi;
  return true;
}

void QXImageReader::readNoDither() {
  QXMetadataHolder* md = metadata();
  // The tag's presence alone decides, not its value; with no metadata at all, dithering stays on.
  dither_ = !(md && md->has(kNoDither));
}

void QXImageReader::initFromMetadata() {
  QXMetadataHolder* md = metadata();
  if (!md) throw QXUtilException(QXError::kReaderUnsupported);
  dither_ = !md->has(kNoDither);
  readGeoreference();

  // Without the tag the samples are taken as unsigned 8-bit. The tag's codes are mapped one by
  // one, and an unknown code is refused.
  int32_t dataType = kQXDataUInt8;
  if (md->has(kDataType)) {
    switch (md->find(kDataType).firstValue().asUInt32()) {
      case 0: dataType = kQXDataUInt8; break;
      case 1: dataType = kQXDataFloat32; break;
      case 2: dataType = kQXDataUInt16; break;
      default: throw QXUtilException(QXError::kReaderUnsupported);
    }
  }
  pixelProps_.setDataType(dataType);

  bool bitsSet = false;
  if (dataType != kQXDataFloat32 && md->has(kBitsPerSample)) {
    pixelProps_.setBitsPerSample(md->find(kBitsPerSample).firstValue().asUInt16());
    bitsSet = true;
  }

  // Cleared first so that a second run without the tags does not keep an old range.
  window_.reset();
  level_.reset();
  if (md->has(kWindow) && md->has(kLevel)) {
    window_ = md->find(kWindow).firstValue().asDouble();
    level_ = md->find(kLevel).firstValue().asDouble();
    // The window supplies the bit depth only when no bits tag was applied: a window of 4096 then
    // gives 12 bits.
    if (!bitsSet) pixelProps_.setBitsPerSample(bitsForWindow(*window_));
  }

  int32_t space;
  if (md->has(kColorScheme)) {
    // A colour scheme tag wins over the band count and its number is used directly as the colour
    // space. Without it, only one, three or four bands can be interpreted.
    space = static_cast<int32_t>(md->find(kColorScheme).firstValue().asUInt32());
  } else {
    switch (numBands()) {
      case 1: space = kQXColorGray; break;
      case 3: space = kQXColorRGB; break;
      case 4: space = kQXColorCMYK; break;
      default: throw QXUtilException(QXError::kReaderUnsupported);
    }
  }
  pixelProps_.setColorSpace(space);

  readInputLut();
  readNoDataValue();
}

void QXImageReader::readGeoreference() {
  QXMetadataHolder* md = metadata();
  // The origin record must hold both coordinates in its first row.
  const bool hasOrigin = md && md->has(kXYOrigin) && md->find(kXYOrigin).row(0).size() >= 2;
  // Origin and both resolutions are needed together. Otherwise only the Y origin is set, to the
  // last row: 599 for a height of 600.
  if (!(hasOrigin && md->has(kXResolution) && md->has(kYResolution))) {
    yOrigin_ = static_cast<double>(height()) - 1.0;
    return;
  }
  georeferenced_ = true;
  const auto& origin = md->find(kXYOrigin).row(0);
  xOrigin_ = origin[0].asDouble();
  yOrigin_ = origin[1].asDouble();
  xResolution_ = md->find(kXResolution).firstValue().asDouble();
  yResolution_ = md->find(kYResolution).firstValue().asDouble();
  // Rotations are optional, but one without the other is ignored.
  if (md->has(kXRotation) && md->has(kYRotation)) {
    xRotation_ = md->find(kXRotation).firstValue().asDouble();
    yRotation_ = md->find(kYRotation).firstValue().asDouble();
  }
}

// Builds the table in a local map and assigns it only at the end, so a record that is absent, too
// short or of another shape leaves colorMap_ unchanged.
void QXImageReader::readInputLut() {
  QXMetadataHolder* md = metadata();
  if (!md || !md->has(kInputLut)) return;
  const QXMetadataRecord& record = md->find(kInputLut);
  int32_t space;
  switch (record.firstDimension()) {
    case 1: space = kQXColorGray; break;
    case 3: space = kQXColorRGB; break;
    default: return;
  }
  const int64_t bands = record.firstDimension();
  const int64_t entries = record.secondDimension();
  if (entries <= 0) return;
  // The values, row after row, as one flat list; the table needs all of them.
  std::vector<const QXMetadataValue*> flat;
  for (int32_t r = 0; r < record.rowCount(); ++r)
    for (const QXMetadataValue& value : record.row(r)) flat.push_back(&value);
  if (static_cast<int64_t>(flat.size()) < bands * entries) return;

  const int32_t dataType = pixelProps_.dataType();
  QXColorMap map(space, static_cast<int32_t>(entries), dataType, nullptr);
  QXPixelValue entry(map.entryProps());
  uint8_t* samples = entry.samples();
  // The loop below writes one sample per band straight into this buffer, so its size is checked
  // first.
  if (!samples || entry.sampleBytes() < bands * bytesPerSample(map.entryProps())) return;
  for (int64_t i = 0; i < entries; ++i) {
    for (int64_t j = 0; j < bands; ++j) {
      // The record lists all entries of one band before the next band: with 256 entries, band 1 of
      // entry 5 is at 5 + 1 * 256 = 261.
      const QXMetadataValue& value = *flat[static_cast<size_t>(i + j * entries)];
      if (dataType == kQXDataUInt8) {
        samples[j] = value.asUInt8();
      } else if (dataType == kQXDataUInt16) {
        const uint16_t v = value.asUInt16();
        // Copied bytewise because the sample buffer is a plain byte array.
        std::memcpy(samples + j * 2, &v, sizeof v);
      } else {
        const float f = static_cast<float>(value.asReal());
        std::memcpy(samples + j * 4, &f, sizeof f);
      }
    }
    map.setEntry(static_cast<int32_t>(i), entry);
  }
  colorMap_ = map;
}

// Leaves the list empty when no usable tag is found, which noDataPixel() takes as no stored value.
// The default data value is preferred; the no-data tag is consulted only for 8-bit samples.
void QXImageReader::readNoDataValue() {
  noDataSamples_.clear();
  QXMetadataHolder* md = metadata();
  if (!md) return;
  const int32_t dataType = pixelProps_.dataType();
  const char* tag = nullptr;
  if (md->has(kDefaultDataValue)) {
    tag = kDefaultDataValue;
  } else if (dataType == kQXDataUInt8 && md->has(kNoDataValue)) {
    tag = kNoDataValue;
  }
  if (!tag) return;
  const QXMetadataRecord& record = md->find(tag);
  const int32_t bands = numBands();
  // Checks the row's real length as well as the declared dimension, since the row is indexed once
  // per band.
  if (bands <= 0 || record.firstDimension() < bands || record.row(0).size() < static_cast<size_t>(bands)) return;
  const auto& values = record.row(0);
  if (dataType == kQXDataUInt8) {
    for (int32_t b = 0; b < bands; ++b) noDataSamples_.push_back(values[static_cast<size_t>(b)].asUInt8());
  } else if (dataType == kQXDataUInt16) {
    // Two bytes per band in the machine's own byte order, so three bands take six bytes and
    // noDataPixel() can copy them unchanged.
    noDataSamples_.resize(static_cast<size_t>(bands) * 2);
    for (int32_t b = 0; b < bands; ++b) {
      const uint16_t v = values[static_cast<size_t>(b)].asUInt16();
      std::memcpy(&noDataSamples_[static_cast<size_t>(b) * 2], &v, sizeof v);
    }
  }
}

// The maximum is inclusive, hence the ones: window 256 and level 127.5 give 0 and 255.
void rangeFromWindowLevel(double window, double level, double* min, double* max) {
  const double lo = (2.0 * level - window + 1.0) / 2.0;
  *min = lo;
  *max = window + lo - 1.0;
}

// The inverse of the function above: 0 and 255 give window 256 and level 127.5.
void windowLevelFromRange(double min, double max, double* window, double* level) {
  *window = max - min + 1.0;
  *level = (max + min) / 2.0;
}
