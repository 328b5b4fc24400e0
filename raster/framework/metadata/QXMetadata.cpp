/*
 * Keeps typed metadata values in records of rows, stores the records by tag and moves values and
 * records to and from binary streams. A value pairs a type code with a numeric store or a text,
 * and the accessors check that code. Both read methods fill locals and assign the members last, so
 * a failed read leaves the object unchanged. importTagTable builds records from a tag table
 * through valueAt; for a tag met twice the first record stays.
 */
#include "raster/framework/metadata/QXMetadata.h"

#include "raster/framework/metadata/QXTagTable.h"
#include "raster/framework/base/QXUtilException.h"

#include <algorithm>
#include <cstring>

namespace {

// Strings are read in pieces of this size, so a hostile length meets the
// end of the stream before it can claim a large allocation.
constexpr uint32_t kStringPiece = 4096;

// The length and the closing zero are written big-endian whatever order the record uses, and
// readString expects the same. "abc" becomes 00 00 00 04 61 62 63 00. A failure of the middle
// write is caught by the check inside writeUInt8, as the stream stays failed.
void writeString(std::ostream& out, const std::string& text) {
  writeUInt32(out, static_cast<uint32_t>(text.size() + 1), kQXBigEndianOrder);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  writeUInt8(out, 0, kQXBigEndianOrder);
}

// The stated length counts the bytes and the zero; the text ends at the
// first zero inside it. A length of 0, or bytes without a zero, are taken as
// they stand and nothing beyond the stated length is read.
std::string readString(std::istream& in) {
  uint32_t length = readUInt32(in, "", kQXBigEndianOrder);
  std::string bytes;
  char piece[kStringPiece];
  while (length > 0) {
    // A length of 10,000 is read as 4096, 4096 and 1808 bytes.
    const uint32_t n = std::min(length, kStringPiece);
    in.read(piece, n);
    if (in.fail() || in.bad()) throw QXUtilException(QXError::kTypedIOFailed);
    bytes.append(piece, n);
    length -= n;
  }
  // Bytes behind the first zero are dropped only after they were read, so the stream stands after
  // the stated length and the next field is found.
  const size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  return bytes;
}

}  // namespace

// The unsigned accessors widen but never narrow: asUInt32 accepts all three unsigned widths, this
// one only its own. Signed types are refused even when the value is positive, so an int8_t 5
// throws.
uint8_t QXMetadataValue::asUInt8() const {
  if (type_ == kQXMetaUInt8) return store_.u8;
  throw QXUtilException(QXError::kValueType);
}

uint16_t QXMetadataValue::asUInt16() const {
  switch (type_) {
    case kQXMetaUInt8: return store_.u8;
    case kQXMetaUInt16: return store_.u16;
    default: throw QXUtilException(QXError::kValueType);
  }
}

uint32_t QXMetadataValue::asUInt32() const {
  switch (type_) {
    case kQXMetaUInt8: return store_.u8;
    case kQXMetaUInt16: return store_.u16;
    case kQXMetaUInt32: return store_.u32;
    default: throw QXUtilException(QXError::kValueType);
  }
}

// Accepts each numeric type, and without loss, since a double holds every 32-bit integer and float
// exactly. Text and empty values throw.
double QXMetadataValue::asReal() const {
  switch (type_) {
    case kQXMetaUInt8: return store_.u8;
    case kQXMetaUInt16: return store_.u16;
    case kQXMetaUInt32: return store_.u32;
    case kQXMetaFloat32: return store_.f32;
    case kQXMetaFloat64: return store_.f64;
    case kQXMetaSInt8: return store_.s8;
    case kQXMetaSInt16: return store_.s16;
    case kQXMetaSInt32: return store_.s32;
    default: throw QXUtilException(QXError::kValueType);
  }
}

double QXMetadataValue::asDouble() const { return type_ == kQXMetaFloat64 ? store_.f64 : asReal(); }

// Signed and float values go out through the unsigned member of the same width, which relies on
// the members of Store sharing their storage. In big-endian order a float 1.0 is written as its
// type byte and then 3F 80 00 00. An empty value is its type byte alone.
void QXMetadataValue::write(std::ostream& out, int32_t byteOrder) const {
  writeUInt8(out, static_cast<uint8_t>(type_), byteOrder);
  switch (type_) {
    case kQXMetaUInt8:
    case kQXMetaSInt8: writeUInt8(out, store_.u8, byteOrder); break;
    case kQXMetaUInt16:
    case kQXMetaSInt16: writeUInt16(out, store_.u16, byteOrder); break;
    case kQXMetaUInt32:
    case kQXMetaSInt32:
    case kQXMetaFloat32: writeUInt32(out, store_.u32, byteOrder); break;
    case kQXMetaFloat64: writeFloat64(out, store_.f64, byteOrder); break;
    case kQXMetaString: writeString(out, text_); break;
    case kQXMetaEmpty: break;
  }
}

void QXMetadataValue::read(std::istream& in, int32_t byteOrder) {
  const uint8_t type = readUInt8(in, "", byteOrder);
  // Zeroes the widest member first, so the bytes a narrower type leaves unused are defined.
  Store store{.f64 = 0.0};
  std::string text;
  switch (type) {
    case kQXMetaUInt8:
    case kQXMetaSInt8: store.u8 = readUInt8(in, "", byteOrder); break;
    case kQXMetaUInt16:
    case kQXMetaSInt16: store.u16 = readUInt16(in, "", byteOrder); break;
    case kQXMetaUInt32:
    case kQXMetaSInt32:
    case kQXMetaFloat32: store.u32 = readUInt32(in, "", byteOrder); break;
    case kQXMetaFloat64: store.f64 = readFloat64(in, "", byteOrder); break;
    case kQXMetaString: text = readString(in); break;
    case kQXMetaEmpty: break;
    // A type byte this library does not know carries no value it could
    // skip: the stream cannot be read on.
    default: throw QXUtilException(QXError::kTypedIOFailed);
  }
  // Store and text are both replaced, so a value that was a string keeps no old text once it holds
  // a number, and the reverse.
  store_ = store;
  text_ = std::move(text);
  type_ = static_cast<QXMetadataType>(type);
}

// dim1 counts the values in a row and dim2 the rows. The shape must agree with them: (5, 1) passes
// as a vector, while (1, 1) passes only as a scalar.
QXMetadataRecord::QXMetadataRecord(const std::string& tag, int32_t shape, int32_t dim1, int32_t dim2) {
  switch (shape) {
    case kScalar:
      if (dim1 != 1 || dim2 != 1) throw QXUtilException(QXError::kScalarShape);
      break;
    case kVector:
      if (dim1 <= 1 || dim2 != 1) throw QXUtilException(QXError::kVectorShape);
      break;
    case kArray:
      if (dim1 <= 1 || dim2 <= 1) throw QXUtilException(QXError::kArrayShape);
      break;
    default: throw QXUtilException(QXError::kUnknownShape);
  }
  *this = forEntry(tag, dim1, dim2);
  // The checks above admit only dimensions from which forEntry derives this same shape.
  shape_ = shape;
}

// Derives the shape without refusing any dimensions: (3, 2) gives two rows of three default
// values, and (1, 4) an array of four rows of one. A negative dimension gives no rows or empty
// rows, though dim1_ and dim2_ keep it as passed.
QXMetadataRecord QXMetadataRecord::forEntry(const std::string& tag, int32_t dim1, int32_t dim2) {
  QXMetadataRecord r;
  r.tag_ = tag;
  r.dim1_ = dim1;
  r.dim2_ = dim2;
  r.shape_ = dim1 == 1 && dim2 == 1 ? kScalar : dim2 == 1 ? kVector : kArray;
  r.rows_.assign(static_cast<size_t>(std::max(dim2, 0)),
                 std::vector<QXMetadataValue>(static_cast<size_t>(std::max(dim1, 0))));
  return r;
}

const std::vector<QXMetadataValue>& QXMetadataRecord::row(int32_t i) const {
  // Static, so the reference returned for an index out of range stays valid after the call.
  static const std::vector<QXMetadataValue> kNoRow;
  if (i < 0 || i >= rowCount()) return kNoRow;
  return rows_[static_cast<size_t>(i)];
}

const QXMetadataValue& QXMetadataRecord::firstValue() const {
  static const QXMetadataValue kNoValue;
  if (rows_.empty() || rows_[0].empty()) return kNoValue;
  return rows_[0][0];
}

bool QXMetadataRecord::setValue(int32_t r, int32_t column, const QXMetadataValue& value) {
  // The column is tested against its own row, because rows read from a stream may differ in
  // length. Nothing grows; a position outside answers false.
  if (r < 0 || r >= rowCount() || column < 0 || static_cast<size_t>(column) >= rows_[static_cast<size_t>(r)].size())
    return false;
  rows_[static_cast<size_t>(r)][static_cast<size_t>(column)] = value;
  return true;
}

// read takes the fields in this same order, so the two must change together. Row lengths are
// written apart from dim1_ and dim2_.
void QXMetadataRecord::write(std::ostream& out, int32_t byteOrder) const {
  writeUInt32(out, static_cast<uint32_t>(rows_.size()), byteOrder);
  for (const auto& row : rows_) {
    writeUInt32(out, static_cast<uint32_t>(row.size()), byteOrder);
    for (const auto& v : row) v.write(out, byteOrder);
  }
  writeString(out, tag_);
  writeUInt8(out, static_cast<uint8_t>(shape_), byteOrder);
  writeUInt32(out, static_cast<uint32_t>(dim1_), byteOrder);
  writeUInt32(out, static_cast<uint32_t>(dim2_), byteOrder);
}

void QXMetadataRecord::read(std::istream& in, int32_t byteOrder) {
  // Rows and values are appended as they arrive: a hostile count meets the
  // end of the stream (5003) instead of claiming memory up front.
  std::vector<std::vector<QXMetadataValue>> rows;
  const uint32_t rowCount = readUInt32(in, "", byteOrder);
  for (uint32_t r = 0; r < rowCount; ++r) {
    const uint32_t count = readUInt32(in, "", byteOrder);
    std::vector<QXMetadataValue> row;
    for (uint32_t i = 0; i < count; ++i) {
      QXMetadataValue v;
      v.read(in, byteOrder);
      row.push_back(std::move(v));
    }
    rows.push_back(std::move(row));
  }
  std::string tag = readString(in);
  const uint8_t shape = readUInt8(in, "", byteOrder);
  const uint32_t dim1 = readUInt32(in, "", byteOrder);
  const uint32_t dim2 = readUInt32(in, "", byteOrder);
  rows_ = std::move(rows);
  tag_ = std::move(tag);
  shape_ = shape;
  // The dimensions are taken as the stream states them and not compared with the rows; row,
  // firstValue and setValue go by the rows. The cast undoes the one in write, so FF FF FF FF is -1
  // again.
  dim1_ = static_cast<int32_t>(dim1);
  dim2_ = static_cast<int32_t>(dim2);
}

// A missing tag answers the shared empty_ record, so a caller can go on without a null test.
const QXMetadataRecord& QXMetadataDatabase::find(const std::string& tag) const {
  auto it = records_.find(tag);
  return it == records_.end() ? empty_ : it->second;
}

bool QXMetadataDatabase::add(const QXMetadataRecord& record) {
  // emplace does not overwrite: a second record with the same tag is dropped and the answer is
  // false.
  return records_.emplace(record.tag(), record).second;
}

namespace {

// The type of the sample passed to load sets both the width and the resulting value type: for
// uint16_t, index 3 copies bytes 6 and 7. memcpy is used because data need not be aligned. The
// index is not checked here; importTagTable keeps it below elementCount.
QXMetadataValue valueAt(const QXTagEntry& e, int32_t i) {
  const auto* d = static_cast<const uint8_t*>(e.data);
  auto load = [&](auto sample) {
    std::memcpy(&sample, d + static_cast<size_t>(i) * sizeof(sample), sizeof(sample));
    return QXMetadataValue(sample);
  };
  switch (e.type) {
    case kQXMetaUInt8: return load(uint8_t{});
    case kQXMetaUInt16: return load(uint16_t{});
    case kQXMetaUInt32: return load(uint32_t{});
    case kQXMetaFloat32: return load(float{});
    case kQXMetaFloat64: return load(double{});
    case kQXMetaSInt8: return load(int8_t{});
    case kQXMetaSInt16: return load(int16_t{});
    case kQXMetaSInt32: return load(int32_t{});
    case kQXMetaString: return QXMetadataValue(e.strings ? e.strings[i] : nullptr);
    default: return QXMetadataValue();
  }
}

}  // namespace

void QXMetadataDatabase::importTagTable(const QXTagTable& table) {
  const int32_t n = table.size();
  if (n < 3) return;
  // The first and last entries are skipped: a table of 5 yields entries 1 to 3, and one below 3
  // has nothing in between.
  for (int32_t k = 1; k < n - 1; ++k) {
    const QXTagEntry& e = table.entry(k);
    int32_t dim1 = 1;
    int32_t dim2 = 1;
    // An entry with any other number of dimensions keeps (1, 1) and becomes a scalar record.
    if (e.ndims == 1) dim1 = e.dims[0];
    if (e.ndims == 2) {
      dim1 = e.dims[0];
      dim2 = e.dims[1];
    }
    // A table of one value per entry (dims (1, n)) is an array of one
    // column, and (1, 1) a scalar: the shape follows the dimensions present.
    // Every other shape keeps the record's checks.
    QXMetadataRecord record = dim1 == 1 && dim2 >= 1 ? QXMetadataRecord::forEntry(e.name, dim1, dim2)
                              : dim2 == 1 ? QXMetadataRecord(e.name, QXMetadataRecord::kVector, dim1, dim2)
                                          : QXMetadataRecord(e.name, QXMetadataRecord::kArray, dim1, dim2);
    // Records already in the database, from add or an earlier entry, win over this one.
    if (records_.count(record.tag())) continue;
    const bool typed = tagTypeWidth(e.type) > 0 || e.type == kQXMetaString;
    // An entry without usable data is still stored, with default values.
    if (typed && e.elementCount > 0 && (e.data || e.strings)) {
      // i runs on across the rows: with dims (3, 2) and 4 elements, row 0 takes 0 to 2, row 1
      // takes element 3 in column 0, and its other two columns stay at their defaults.
      int32_t i = 0;
      for (int32_t r = 0; r < dim2; ++r)
        for (int32_t c = 0; c < dim1 && i < e.elementCount; ++c) record.setValue(r, c, valueAt(e, i++));
    }
    // std::move only casts here; the key is built before the record's contents are moved.
    records_.emplace(record.tag(), std::move(record));
  }
}

// A null argument is replaced by a new, empty database.
QXMetadataHolder::QXMetadataHolder(QXMetadataDatabase* database)
    : database_(database ? database : new QXMetadataDatabase) {}

QXMetadataHolder::~QXMetadataHolder() = default;
