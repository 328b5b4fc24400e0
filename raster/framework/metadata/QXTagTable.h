// The tag table: a C-style table of named, typed entries, filled from the
// metadata block that both file generations embed, and the block reader.
//
// Block layout (big-endian): u16 version (above 1, as a signed 16-bit
// number, is refused), u16 reserved, then entries up to and including the
// one named "IMAGE::EOM". Entry: u32 reserved, the name up to and including
// a zero byte (at most 100 characters), u32 type, u32 count, u32 ndims
// (0..10), ndims x u32 dims, then count values of the type (strings zero
// terminated; types without a width carry no value bytes).
//
// The table functions answer 0 or an index on success and the small negative
// codes of QXUtilException.h (kTag...) on failure; they never throw.
#pragma once

#include "raster/framework/io/QXStream.h"

#include <cstdint>

inline constexpr int32_t kQXTagNameMax = 100;
inline constexpr int32_t kQXTagTableGrowth = 100;
inline constexpr int32_t kQXTagMaxDims = 10;

// One entry; a free slot has a null name.
struct QXTagEntry {
  char* name;
  int32_t type;          // QXMetadataType
  int32_t elementCount;  // product of the dims, 1 when there are none
  int32_t dims[kQXTagMaxDims];
  int32_t ndims;
  void* data;      // elementCount values of the type's width; null for strings and other types
  char** strings;  // type 5: elementCount heap strings
};

struct QXTagTableHeader {
  uint16_t version;
  uint16_t reserved;
  int32_t used;  // entries in use, packed from index 0
  int32_t capacity;
  int32_t state;  // 0 usable, -1 freed
  QXTagEntry* entries;
};

// Bytes per value of a metadata type: 1 for UINT8 and SINT8, 2 for UINT16
// and SINT16, 4 for UINT32, FLOAT32 and SINT32, 8 for FLOAT64, else 0
// (strings and types without values).
int32_t tagTypeWidth(int32_t type);

int32_t tagTableCreate(QXTagTableHeader* table);
int32_t tagTableCheck(const QXTagTableHeader* table);
int32_t tagTableFree(QXTagTableHeader* table);
// Copies the entry in (replacing one of the same name) and answers its slot
// index. `data` holds the product of the dims values of the type's width,
// or for type 5 that many strings (a null string is taken as empty).
int32_t tagTableAdd(QXTagTableHeader* table, const char* name, int32_t type, int32_t ndims, const int32_t* dims,
                    const void* data);
int32_t tagTableRemoveAt(QXTagTableHeader* table, int32_t row);
int32_t tagTableRemove(QXTagTableHeader* table, const char* name);
// Stores the entry's ndims and copies its dims into `dims` (room for 10).
int32_t tagTableGetDims(const QXTagTableHeader* table, const char* name, int32_t* ndims, int32_t* dims);

class QXTagTable {
 public:
  // Throws QXUtilException 5001 when the table cannot be made usable.
  QXTagTable();
  ~QXTagTable();
  QXTagTable(const QXTagTable&) = delete;
  QXTagTable& operator=(const QXTagTable&) = delete;

  QXTagTableHeader* table() { return &header_; }
  const QXTagTableHeader* table() const { return &header_; }
  int32_t size() const { return header_.used; }
  const QXTagEntry& entry(int32_t i) const { return header_.entries[i]; }

  // Reads one metadata block from the stream's position into the table.
  // Answers the block's length in bytes, -1 for a short read, a missing end
  // mark, an overlong name or a count or dimension the stream cannot hold,
  // -5 for a version above 1, -8 for a dimension count outside 0..10. The
  // entries read before a failure stay in the table. Throws 5001 when the
  // table is not usable.
  int32_t readMetadataBlock(QXStream* stream);

 private:
  QXTagTableHeader header_{};
};
