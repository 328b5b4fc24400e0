// Image metadata: typed values, records (a small matrix of values under one
// tag name) and the database of records by tag name.
#pragma once

#include "raster/framework/io/QXTypedIO.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QXTagTable;

enum QXMetadataType : int32_t {
  kQXMetaUInt8 = 1,
  kQXMetaUInt16 = 2,
  kQXMetaUInt32 = 3,
  kQXMetaString = 5,
  kQXMetaFloat32 = 6,
  kQXMetaFloat64 = 7,
  kQXMetaSInt8 = 8,
  kQXMetaSInt16 = 9,
  kQXMetaSInt32 = 10,
  kQXMetaEmpty = 11,
};

// One typed value. Serialised as the type byte and then the value (1, 2, 4
// or 8 bytes by type, a string as a big-endian u32 of its byte count plus
// one, the bytes and a zero; nothing for EMPTY).
class QXMetadataValue : public QXBinaryWriter, public QXBinaryReader {
 public:
  QXMetadataValue() = default;
  explicit QXMetadataValue(uint8_t v) : type_(kQXMetaUInt8) { store_.u8 = v; }
  explicit QXMetadataValue(uint16_t v) : type_(kQXMetaUInt16) { store_.u16 = v; }
  explicit QXMetadataValue(uint32_t v) : type_(kQXMetaUInt32) { store_.u32 = v; }
  explicit QXMetadataValue(int8_t v) : type_(kQXMetaSInt8) { store_.s8 = v; }
  explicit QXMetadataValue(int16_t v) : type_(kQXMetaSInt16) { store_.s16 = v; }
  explicit QXMetadataValue(int32_t v) : type_(kQXMetaSInt32) { store_.s32 = v; }
  explicit QXMetadataValue(float v) : type_(kQXMetaFloat32) { store_.f32 = v; }
  explicit QXMetadataValue(double v) : type_(kQXMetaFloat64) { store_.f64 = v; }
  // A null text gives the empty string.
  explicit QXMetadataValue(const char* text) : text_(text ? text : ""), type_(kQXMetaString) {}
  virtual ~QXMetadataValue() = default;
  QXMetadataValue(const QXMetadataValue&) = default;
  QXMetadataValue& operator=(const QXMetadataValue&) = default;

  QXMetadataType type() const { return type_; }
  // Each throws 5004 for a type it cannot convert: asUInt8 takes UINT8,
  // asUInt16 UINT8 and UINT16, asUInt32 the three unsigned types, asReal
  // every numeric type; asDouble answers a FLOAT64 exactly, else asReal.
  uint8_t asUInt8() const;
  uint16_t asUInt16() const;
  uint32_t asUInt32() const;
  double asReal() const;
  double asDouble() const;
  // The text of a STRING value (empty for any other type).
  const std::string& text() const { return text_; }

  void write(std::ostream& out, int32_t byteOrder) const override;
  void read(std::istream& in, int32_t byteOrder) override;

 private:
  union Store {
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    int8_t s8;
    int16_t s16;
    int32_t s32;
    float f32;
    double f64;
  };
  Store store_{.f64 = 0.0};
  std::string text_;
  QXMetadataType type_ = kQXMetaEmpty;
};

// One tag's record: `secondDimension` rows of `firstDimension` values, with
// a shape code (1 scalar, 2 vector, 3 array). The default record (empty tag)
// is the not-found record.
class QXMetadataRecord : public QXBinaryWriter, public QXBinaryReader {
 public:
  enum Shape : int32_t { kScalar = 1, kVector = 2, kArray = 3 };

  QXMetadataRecord() = default;
  // Checks the shape against the dimensions (5005 scalar unless 1 x 1, 5006
  // vector unless dim1 > 1 and dim2 == 1, 5007 array unless both > 1, 5008
  // unknown shape) and creates dim2 rows of dim1 EMPTY values.
  QXMetadataRecord(const std::string& tag, int32_t shape, int32_t dim1, int32_t dim2);
  virtual ~QXMetadataRecord() = default;
  QXMetadataRecord(const QXMetadataRecord&) = default;
  QXMetadataRecord& operator=(const QXMetadataRecord&) = default;

  const std::string& tag() const { return tag_; }
  int32_t shape() const { return shape_; }
  int32_t firstDimension() const { return dim1_; }
  int32_t secondDimension() const { return dim2_; }
  bool isEmpty() const { return tag_.empty(); }
  int32_t rowCount() const { return static_cast<int32_t>(rows_.size()); }
  // Row i (an empty row when there is none).
  const std::vector<QXMetadataValue>& row(int32_t i) const;
  // Row 0, value 0 (an EMPTY value when there is none).
  const QXMetadataValue& firstValue() const;
  // Replaces value `column` of row `r`; false outside the record.
  bool setValue(int32_t r, int32_t column, const QXMetadataValue& value);

  void write(std::ostream& out, int32_t byteOrder) const override;
  void read(std::istream& in, int32_t byteOrder) override;

 private:
  friend class QXMetadataDatabase;
  // A record of a table entry whose shape follows the dimensions present.
  static QXMetadataRecord forEntry(const std::string& tag, int32_t dim1, int32_t dim2);

  std::vector<std::vector<QXMetadataValue>> rows_;
  std::string tag_;
  int32_t shape_ = kScalar;
  int32_t dim1_ = 0;
  int32_t dim2_ = 0;
};

class QXMetadataDatabase {
 public:
  QXMetadataDatabase() = default;
  virtual ~QXMetadataDatabase() = default;

  // The record of the tag, or the database's own empty record.
  const QXMetadataRecord& find(const std::string& tag) const;
  // Adds the record unless its tag is present already; true when added.
  bool add(const QXMetadataRecord& record);
  // Every entry but the first ("IMAGE::SOM") and the last ("IMAGE::EOM")
  // becomes a record; a tag already present is kept. Shape errors throw
  // 5005 to 5008.
  void importTagTable(const QXTagTable& table);
  const std::map<std::string, QXMetadataRecord>& records() const { return records_; }

 private:
  std::map<std::string, QXMetadataRecord> records_;
  QXMetadataRecord empty_;
};

class QXMetadataHolder {
 public:
  // Owns the database (an empty one when null).
  explicit QXMetadataHolder(QXMetadataDatabase* database = nullptr);
  virtual ~QXMetadataHolder();
  QXMetadataHolder(const QXMetadataHolder&) = delete;
  QXMetadataHolder& operator=(const QXMetadataHolder&) = delete;

  const QXMetadataRecord& find(const std::string& tag) const { return database_->find(tag); }
  bool has(const std::string& tag) const { return !find(tag).isEmpty(); }
  QXMetadataDatabase& database() { return *database_; }
  const QXMetadataDatabase& database() const { return *database_; }

 private:
  std::unique_ptr<QXMetadataDatabase> database_;
};
