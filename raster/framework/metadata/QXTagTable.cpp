#include "raster/framework/metadata/QXTagTable.h"

#include "raster/framework/io/QXBigEndianIO.h"
#include "raster/framework/io/QXStreamHelpers.h"
#include "raster/framework/base/QXUtilException.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kStringType = 5;
constexpr const char* kStartTag = "IMAGE::SOM";
constexpr const char* kEndTag = "IMAGE::EOM";

char* copyText(const char* text) {
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

void freeStrings(char** strings, int32_t count) {
  if (!strings) return;
  for (int32_t i = 0; i < count; ++i) std::free(strings[i]);
  std::free(strings);
}

void freeEntry(QXTagEntry& e) {
  std::free(e.name);
  std::free(e.data);
  freeStrings(e.strings, e.elementCount);
  e = QXTagEntry{};
}

int32_t guard(const QXTagTableHeader* table) {
  if (!table) return QXError::kTagNullArgument;
  if (table->state < 0) return QXError::kTagTableFreed;
  return QXError::kOk;
}

int32_t findByName(const QXTagTableHeader* table, const char* name) {
  for (int32_t i = 0; i < table->used; ++i)
    if (std::strncmp(table->entries[i].name, name, kQXTagNameMax) == 0) return i;
  return -1;
}

}  // namespace

int32_t tagTypeWidth(int32_t type) {
  switch (type) {
    case 1:
    case 8: return 1;
    case 2:
    case 9: return 2;
    case 3:
    case 6:
    case 10: return 4;
    case 7: return 8;
    default: return 0;
  }
}

int32_t tagTableCreate(QXTagTableHeader* table) {
  if (!table) return QXError::kTagNullArgument;
  auto* entries = static_cast<QXTagEntry*>(std::calloc(kQXTagTableGrowth, sizeof(QXTagEntry)));
  if (!entries) return QXError::kTagNoMemory;
  table->version = 1;
  table->reserved = 0;
  table->used = 0;
  table->capacity = kQXTagTableGrowth;
  table->state = 0;
  table->entries = entries;
  const int32_t one = 1;
  const uint16_t value = 1;
  const int32_t slot = tagTableAdd(table, kStartTag, 2, 1, &one, &value);
  return slot < 0 ? slot : QXError::kOk;
}

int32_t tagTableCheck(const QXTagTableHeader* table) {
  if (!table) return QXError::kTagNullArgument;
  return table->state < 0 ? QXError::kTagFailed : QXError::kOk;
}

int32_t tagTableFree(QXTagTableHeader* table) {
  if (int32_t status = guard(table)) return status;
  for (int32_t i = 0; i < table->used; ++i) freeEntry(table->entries[i]);
  std::free(table->entries);
  table->entries = nullptr;
  table->used = 0;
  table->capacity = 0;
  table->state = -1;
  return QXError::kOk;
}

int32_t tagTableAdd(QXTagTableHeader* table, const char* name, int32_t type, int32_t ndims, const int32_t* dims,
                    const void* data) {
  if (int32_t status = guard(table)) return status;
  if (!name || (ndims > 0 && !dims)) return QXError::kTagNullArgument;
  if (ndims > 2 || ndims < 0) return QXError::kTagTooManyDims;
  if (std::strlen(name) > static_cast<size_t>(kQXTagNameMax)) return QXError::kTagFailed;

  int64_t count = 1;
  for (int32_t i = 0; i < ndims; ++i) {
    if (dims[i] < 0) return QXError::kTagNullArgument;
    count *= dims[i];
  }
  if (count > INT32_MAX) return QXError::kTagNoMemory;
  const auto elements = static_cast<int32_t>(count);
  const int32_t width = tagTypeWidth(type);
  const bool hasValues = elements > 0 && (width > 0 || type == kStringType);
  if (hasValues && !data) return QXError::kTagNullArgument;

  // Build the copies first, so that a failure leaves the table as it was.
  QXTagEntry entry{};
  entry.type = type;
  entry.elementCount = elements;
  entry.ndims = ndims;
  for (int32_t i = 0; i < ndims; ++i) entry.dims[i] = dims[i];
  entry.name = copyText(name);
  if (!entry.name) return QXError::kTagFailed;
  if (hasValues && width > 0) {
    const size_t bytes = static_cast<size_t>(elements) * static_cast<size_t>(width);
    entry.data = std::malloc(bytes);
    if (!entry.data) {
      freeEntry(entry);
      return QXError::kTagNoMemory;
    }
    std::memcpy(entry.data, data, bytes);
  } else if (hasValues) {
    entry.strings = static_cast<char**>(std::calloc(static_cast<size_t>(elements), sizeof(char*)));
    bool ok = entry.strings != nullptr;
    const auto* source = static_cast<const char* const*>(data);
    for (int32_t i = 0; ok && i < elements; ++i) ok = (entry.strings[i] = copyText(source[i] ? source[i] : ""));
    if (!ok) {
      freeEntry(entry);
      return QXError::kTagNoMemory;
    }
  }

  for (int32_t i = 0; i < table->used; ++i) {
    if (std::strcmp(table->entries[i].name, name) == 0) {
      tagTableRemoveAt(table, i);
      break;
    }
  }
  if (table->used == table->capacity) {
    const int64_t grown = int64_t{table->capacity} + kQXTagTableGrowth;
    auto* entries = grown > INT32_MAX ? nullptr
                                      : static_cast<QXTagEntry*>(std::realloc(
                                            table->entries, static_cast<size_t>(grown) * sizeof(QXTagEntry)));
    if (!entries) {
      freeEntry(entry);
      return QXError::kTagNoMemory;
    }
    std::fill(entries + table->capacity, entries + grown, QXTagEntry{});
    table->entries = entries;
    table->capacity = static_cast<int32_t>(grown);
  }
  const int32_t slot = table->used++;
  table->entries[slot] = entry;
  return slot;
}

int32_t tagTableRemoveAt(QXTagTableHeader* table, int32_t row) {
  if (int32_t status = guard(table)) return status;
  if (row < 0 || row >= table->used) return QXError::kTagBadRow;
  freeEntry(table->entries[row]);
  std::copy(table->entries + row + 1, table->entries + table->used, table->entries + row);
  table->entries[--table->used] = QXTagEntry{};
  return QXError::kOk;
}

int32_t tagTableRemove(QXTagTableHeader* table, const char* name) {
  if (int32_t status = guard(table)) return status;
  if (!name) return QXError::kTagNullArgument;
  const int32_t row = findByName(table, name);
  if (row < 0) return QXError::kTagFailed;
  tagTableRemoveAt(table, row);
  return row;
}

int32_t tagTableGetDims(const QXTagTableHeader* table, const char* name, int32_t* ndims, int32_t* dims) {
  if (int32_t status = guard(table)) return status;
  if (!name || !ndims || !dims) return QXError::kTagNullArgument;
  const int32_t row = findByName(table, name);
  if (row < 0) return QXError::kTagFailed;
  const QXTagEntry& e = table->entries[row];
  *ndims = e.ndims;
  std::copy(e.dims, e.dims + e.ndims, dims);
  return QXError::kOk;
}

QXTagTable::QXTagTable() {
  if (tagTableCreate(&header_) != QXError::kOk || tagTableCheck(&header_) != QXError::kOk) {
    if (header_.entries) tagTableFree(&header_);
    throw QXUtilException(QXError::kTagTableUnusable);
  }
}

QXTagTable::~QXTagTable() { tagTableFree(&header_); }

namespace {

// Reads `count` values of `width` bytes (big-endian) into `out`, in host
// order; false when the stream comes up short.
bool readValues(QXStream& stream, uint8_t* out, uint64_t count, int32_t width) {
  uint64_t total = count * static_cast<uint64_t>(width);
  uint8_t* at = out;
  while (total > 0) {
    const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(total, 1u << 20));
    if (stream.read(at, chunk) != chunk) return false;
    at += chunk;
    total -= chunk;
  }
  for (uint64_t i = 0; i < count; ++i) std::reverse(out + i * width, out + (i + 1) * width);
  return true;
}

// Reads a zero-terminated string byte by byte, into a buffer that grows by
// 1,000 bytes at a time; false when the stream ends first.
bool readString(QXBigEndianIO& io, std::string* out, int64_t* bytes) {
  out->clear();
  out->reserve(1000);
  for (;;) {
    uint8_t c;
    if (!io.readByte(&c)) return false;
    ++*bytes;
    if (c == 0) return true;
    if (out->size() + 1 == out->capacity()) out->reserve(out->capacity() + 1000);
    out->push_back(static_cast<char>(c));
  }
}

}  // namespace

int32_t QXTagTable::readMetadataBlock(QXStream* stream) {
  if (tagTableCheck(&header_) != QXError::kOk) throw QXUtilException(QXError::kTagTableUnusable);
  if (!stream) return QXError::kTagNullArgument;
  // What the stream still holds bounds every count and dimension read below,
  // before anything is allocated for it.
  const int64_t start = stream->tell();
  const int64_t size = streamSize(*stream);
  if (start < 0 || size < start) return QXError::kTagFailed;

  QXBigEndianIO io(stream);
  uint16_t version = 0;
  uint16_t reserved = 0;
  if (!io.readUInt16(&version) || !io.readUInt16(&reserved)) return QXError::kTagFailed;
  int64_t bytes = 4;
  if (static_cast<int16_t>(version) > 1) return QXError::kTagBadVersion;

  // What all entries together may promise: each element, read or left to
  // the table's zero or empty fill, costs its value's bytes (strings one) of
  // what the stream holds. The records made of the table hold one value per
  // element, so without this bound a small block of entries whose dims each
  // fit the rest of the stream would make a table quadratic in its size.
  uint64_t budget = static_cast<uint64_t>(size - start);
  std::vector<uint8_t> values;
  std::vector<std::string> strings;
  std::vector<const char*> stringPointers;
  for (;;) {
    uint32_t entryReserved = 0;
    if (!io.readUInt32(&entryReserved)) return QXError::kTagFailed;
    bytes += 4;
    char name[kQXTagNameMax + 1];
    int32_t length = 0;
    for (;;) {
      uint8_t c;
      if (!io.readByte(&c)) return QXError::kTagFailed;
      ++bytes;
      if (c == 0) break;
      if (length == kQXTagNameMax) return QXError::kTagFailed;
      name[length++] = static_cast<char>(c);
    }
    name[length] = '\0';

    uint32_t type = 0;
    uint32_t count = 0;
    uint32_t ndimsField = 0;
    if (!io.readUInt32(&type) || !io.readUInt32(&count) || !io.readUInt32(&ndimsField)) return QXError::kTagFailed;
    bytes += 12;
    const auto ndims = static_cast<int32_t>(ndimsField);
    if (ndims > kQXTagMaxDims || ndims < 0) return QXError::kTagBadDimCount;
    uint32_t dims[kQXTagMaxDims] = {};
    for (int32_t i = 0; i < ndims; ++i) {
      if (!io.readUInt32(&dims[i])) return QXError::kTagFailed;
      bytes += 4;
    }

    const auto itype = static_cast<int32_t>(type);
    const int32_t width = tagTypeWidth(itype);
    const bool isString = itype == kStringType;
    // Each value takes at least this many bytes of the stream.
    const int64_t minBytes = isString ? 1 : width;
    const int64_t left = size - start - bytes;
    // The dims bound every type, also those without value bytes: the records
    // made of the entry later hold one value per element.
    const uint64_t limit = static_cast<uint64_t>(std::max<int64_t>(left, 0) / std::max<int64_t>(minBytes, 1));
    if (minBytes > 0 && count > limit) return QXError::kTagFailed;
    uint64_t elements = 1;
    for (int32_t i = 0; i < ndims; ++i) {
      if (dims[i] > limit || (dims[i] != 0 && elements > limit / dims[i])) return QXError::kTagFailed;
      elements *= dims[i];
    }
    // Room for the table's element count (the product of the dims) and for
    // the values the block holds; elements beyond those read stay zero or
    // empty.
    const uint64_t slots = std::max<uint64_t>(elements, count);
    const uint64_t cost = slots * static_cast<uint64_t>(std::max<int64_t>(minBytes, 1));
    if (cost > budget) return QXError::kTagFailed;
    budget -= cost;
    const void* data = nullptr;
    if (isString) {
      strings.assign(slots, std::string());
      for (uint32_t i = 0; i < count; ++i)
        if (!readString(io, &strings[i], &bytes)) return QXError::kTagFailed;
      stringPointers.resize(slots);
      for (uint64_t i = 0; i < slots; ++i) stringPointers[i] = strings[i].c_str();
      data = stringPointers.data();
    } else if (width > 0) {
      values.assign(slots * static_cast<uint64_t>(width), 0);
      if (!readValues(*stream, values.data(), count, width)) return QXError::kTagFailed;
      bytes += static_cast<int64_t>(count) * width;
      data = values.data();
    }

    int32_t tableDims[kQXTagMaxDims];
    for (int32_t i = 0; i < ndims; ++i) tableDims[i] = static_cast<int32_t>(dims[i]);
    const int32_t added = tagTableAdd(&header_, name, itype, ndims, tableDims, data);
    // An entry of more than two dimensions does not fit the table: it is
    // skipped and the block goes on.
    if (added < 0 && added != QXError::kTagTooManyDims) return QXError::kTagFailed;

    if (std::strcmp(name, kEndTag) == 0) return bytes > INT32_MAX ? QXError::kTagFailed : static_cast<int32_t>(bytes);
  }
}
