/*
 * Converts the image-info record between its big-endian bytes and a QXKV3ImageObject. The reader
 * takes the flag word first, then the fixed fields, checks them, and only then builds the geometry
 * and adds a crop. The writer emits the same fields in the same order, so a change to one side
 * needs the matching change in the other. The descriptor at the end creates the object, its reader
 * and its writer for this record type.
 */
#include "raster/kv3/QXKV3ImageObject.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXBigEndianIO.h"
#include "raster/kv3/QXKV3File.h"
#include "raster/kv3/QXKV3Subblock.h"

using namespace QXKV3File;

namespace {

// Gives the width coded by two flag bits: both set 4, low alone 2, high alone 1, neither 0.
// Without the extra-field flag the two bits are ignored.
uint8_t extraWidthFromFlags(uint64_t flags) {
  if (!(flags & kFlagExtraField)) return 0;
  const bool low = (flags & kFlagExtraWidthLow) != 0, high = (flags & kFlagExtraWidthHigh) != 0;
  if (low && high) return 4;
  if (low) return 2;
  return high ? 1 : 0;
}

// Leaves the output untouched and answers false for an unknown code, which the reader turns into a
// read error.
bool sampleFormatFromBits(uint8_t bits, int32_t* format) {
  switch (bits) {
    case kSampleBits8: *format = kSampleUInt8; return true;
    case kSampleBits16: *format = kSampleUInt16; return true;
    case kSampleBits15: *format = kSampleSInt16; return true;
    default: return false;
  }
}

// Inverse of sampleFormatFromBits for its three formats; any other format is written as the 8-bit
// code.
uint8_t bitsFromSampleFormat(int32_t format) {
  switch (format) {
    case kSampleUInt16: return kSampleBits16;
    case kSampleSInt16: return kSampleBits15;
    default: return kSampleBits8;
  }
}

}  // namespace

// Must pass before a QXKV3Geometry is built, since the constructor does not refuse anything
// itself: it would size its table from whatever level count it is given.
int32_t checkImageDescription(const QXKV3ImageDescription& d) {
  if (d.blockSize == 0 || d.levels > kMaxLevels || d.width == 0 || d.height == 0 || d.width > kMaxDimension ||
      d.height > kMaxDimension || d.bands == 0 || d.partCount == 0)
    return QXError::kKV3Read;
  // Every subband's positions must fit a subblock id; the largest subband is
  // the full image (no levels) or a half of it, so checking the image's own
  // grid bounds them all.
  const uint64_t b = d.blockSize;
  // The 64-bit block size widens both sums and the product. An image of 1000 x 600 with blocks of
  // 64 has 16 x 10 = 160 blocks.
  const uint64_t blocks = ((d.width + b - 1) / b) * ((d.height + b - 1) / b);
  if (blocks > QXKV3SubblockId::kNonePosition) return QXError::kKV3Read;
  return QXError::kOk;
}

// Reads the record into its object (the geometry with the record key's owner
// as the image id).
class QXKV3ImageInfoReader : public QXKV3ObjectReader {
 public:
  explicit QXKV3ImageInfoReader(QXKV3ImageObject& o) : o_(o) {}

  int32_t read(QXBigEndianIO& io, uint64_t) override {
    uint64_t flags = 0;
    if (!io.read8Bytes(&flags)) return QXError::kKV3Read;
    // Refused flags are rejected before any other field is read.
    if (flags & kFlagsRefused) return QXError::kKV3Format;
    // An image-info record belongs to a key whose two tags are both zero.
    if (o_.tag1() != 0 || o_.tag2() != 0) return QXError::kKV3Read;
    QXKV3ImageDescription d;
    // The image id is not among the record's fields; it comes from the key.
    d.imageId = o_.key().owner;
    uint8_t sampleBits = 0, colorSpace = 0, codingParameter = 0, colorTransform = 0, codingKind = 0,
            codingStyle = 0;
    uint32_t minValue = 0, maxValue = 0, regionMode = 0;
    // The order of the calls is the byte layout of the record, and the short circuit stops at the
    // first field that cannot be read.
    if (!io.readUInt32(&d.width) || !io.readUInt32(&d.height) || !io.readByte(&d.levels) ||
        !io.readUInt16(&d.bands) || !io.readByte(&d.partCount) || !io.readUInt16(&d.blockSize) ||
        !io.readByte(&sampleBits) || !io.readUInt32(&minValue) || !io.readUInt32(&maxValue) ||
        !io.readByte(&colorSpace) || !io.readByte(&codingParameter) || !io.readByte(&colorTransform) ||
        !io.readUInt32(&regionMode) || !io.readByte(&codingKind) || !io.readByte(&codingStyle))
      return QXError::kKV3Read;
    if (!sampleFormatFromBits(sampleBits, &d.sampleFormat)) return QXError::kKV3Read;
    if (codingStyle < kMinCodingStyle || codingStyle > kMaxCodingStyle) return QXError::kKV3Read;
    // The limits are stored as unsigned words and reinterpreted as signed, so 0xFFFFFFFF becomes
    // -1; the writer casts them back.
    d.minValue = static_cast<int32_t>(minValue);
    d.maxValue = static_cast<int32_t>(maxValue);
    d.colorSpaceCode = colorSpace;
    d.codingParameter = codingParameter;
    d.colorTransform = colorTransform;
    d.regionMode = static_cast<int32_t>(regionMode);
    d.codingKind = codingKind;
    d.codingStyle = codingStyle;
    d.hasValue16 = (flags & kFlagValue16) != 0;
    d.extraFieldPresent = (flags & kFlagExtraField) != 0;
    d.extraFieldWidth = extraWidthFromFlags(flags);
    // The subblock order and layout are not part of this record and keep the defaults of the
    // description.
    if (int32_t status = checkImageDescription(d)) return status;
    auto geometry = std::make_unique<QXKV3Geometry>(d);
    if (flags & kFlagCrop) {
      uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      uint8_t cropLevels = 0;
      if (!io.readUInt32(&x0) || !io.readUInt32(&y0) || !io.readUInt32(&x1) || !io.readUInt32(&y1) ||
          !io.readByte(&cropLevels))
        return QXError::kKV3Read;
      // The rectangle becomes the image's size: it must lie inside the image.
      if (x0 > x1 || y0 > y1 || x1 >= d.width || y1 >= d.height) return QXError::kKV3Read;
      // Both corners belong to the rectangle: in an image 100 wide x1 may be 99 but not 100, and
      // x0 equal to x1 is a single column.
      geometry->setCrop(QXRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                               static_cast<int32_t>(y1)},
                        cropLevels);
    }
    // The geometry is handed over only after all fields have been read and checked, so a failure
    // above leaves the object's former geometry in place.
    o_.geometry_ = std::move(geometry);
    // With this flag the status is an error although the geometry is already stored; the object's
    // flag word and crop request keep their former values.
    if (flags & kFlagCropRequest) return QXError::kKV3Format;
    o_.cropRequest_ = false;
    o_.flags_ = flags;
    return QXError::kOk;
  }

 private:
  QXKV3ImageObject& o_;
};

namespace {

class ImageInfoWriter : public QXKV3ObjectWriter {
 public:
  explicit ImageInfoWriter(QXKV3ImageObject& o) : o_(o) {}
  int32_t write(QXBigEndianIO& io) override {
    const QXKV3Geometry* g = o_.geometry();
    if (!g) return QXError::kKV3Absent;
    const QXKV3ImageDescription& d = g->description();
    // The value-16 bit is rebuilt from the description, whereas the extra-field bit is only ever
    // added. The remaining bits, including those for the extra width, come from the object's flag
    // word.
    uint64_t flags = o_.flags() & ~kFlagValue16;
    if (d.hasValue16) flags |= kFlagValue16;
    if (d.extraFieldPresent) flags |= kFlagExtraField;
    bool ok = io.write8Bytes(flags) && io.writeUInt32(d.width) && io.writeUInt32(d.height) &&
              io.writeByte(d.levels) && io.writeUInt16(d.bands) && io.writeByte(d.partCount) &&
              io.writeUInt16(d.blockSize) && io.writeByte(bitsFromSampleFormat(d.sampleFormat)) &&
              io.writeUInt32(static_cast<uint32_t>(d.minValue)) && io.writeUInt32(static_cast<uint32_t>(d.maxValue)) &&
              io.writeByte(static_cast<uint8_t>(d.colorSpaceCode)) &&
              io.writeByte(static_cast<uint8_t>(d.codingParameter)) &&
              io.writeByte(static_cast<uint8_t>(d.colorTransform)) &&
              io.writeUInt32(static_cast<uint32_t>(d.regionMode)) && io.writeByte(static_cast<uint8_t>(d.codingKind)) &&
              io.writeByte(static_cast<uint8_t>(d.codingStyle));
    // The flag word decides whether the rectangle is written, not the geometry's cropped().
    // Whoever sets a cropped geometry must therefore also set kFlagCrop through setFlags.
    if (ok && (flags & kFlagCrop)) {
      const QXRect& r = g->extent();
      ok = io.writeUInt32(static_cast<uint32_t>(r.x0)) && io.writeUInt32(static_cast<uint32_t>(r.y0)) &&
           io.writeUInt32(static_cast<uint32_t>(r.x1)) && io.writeUInt32(static_cast<uint32_t>(r.y1)) &&
           io.writeByte(g->cropLevels());
    }
    if (!ok) return QXError::kKV3Write;
    // The record has been written in full by now; the status tells the caller that the crop
    // request itself is not supported.
    return (flags & kFlagCropRequest) ? QXError::kKV3NotSupported : QXError::kOk;
  }

 private:
  QXKV3ImageObject& o_;
};

}  // namespace

QXKV3ImageObject::QXKV3ImageObject(const QXKV3ObjectKey& key) : QXKV3Object(key), flags_(kNewImageFlags) {}

// Copies the geometry deeply, so the clone and the original can change independently. The caller
// receives a newly allocated object.
QXKV3Object* QXKV3ImageObject::clone() const {
  auto* c = new QXKV3ImageObject(key());
  c->flags_ = flags_;
  if (geometry_) c->geometry_ = std::make_unique<QXKV3Geometry>(*geometry_);
  c->cropRequest_ = cropRequest_;
  return c;
}

bool QXKV3ImageObject::sameContent(const QXKV3Object& other) const {
  auto* o = dynamic_cast<const QXKV3ImageObject*>(&other);
  if (!o || o->cropRequest_ != cropRequest_ || o->flags_ != flags_) return false;
  // Two objects without a geometry are equal; one with and one without are not.
  if (!geometry_ || !o->geometry_) return !geometry_ && !o->geometry_;
  return *geometry_ == *o->geometry_;
}

QXKV3ImageObjectDescriptor::QXKV3ImageObjectDescriptor() : QXKV3ObjectDescriptor(kTypeImageInfo) {}
QXKV3Object* QXKV3ImageObjectDescriptor::createObject(const QXKV3ObjectKey& key) const {
  return new QXKV3ImageObject(key);
}
// The cast relies on the object having come from createObject of this descriptor. The reader keeps
// a reference, so the object must outlive it; the same holds for the writer.
QXKV3ObjectReader* QXKV3ImageObjectDescriptor::createReader(QXKV3Object& o) const {
  return new QXKV3ImageInfoReader(static_cast<QXKV3ImageObject&>(o));
}
QXKV3ObjectWriter* QXKV3ImageObjectDescriptor::createWriter(QXKV3Object& o) const {
  return new ImageInfoWriter(static_cast<QXKV3ImageObject&>(o));
}
