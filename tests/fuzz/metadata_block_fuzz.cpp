// Fuzzes the metadata block reader and the import of its table into a
// metadata database, then reads every record's values as the image readers
// do. A result outside the reader's codes or beyond the input is a fault.
// The same bytes are also read as a serialised record in both byte orders.
#include "raster/framework/metadata/QXMetadata.h"
#include "raster/framework/metadata/QXTagTable.h"
#include "raster/framework/base/QXUtilException.h"
#include "tests/support/kv2/KV2TestStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv2test::TestStream stream(std::vector<uint8_t>(data, data + size));
  stream.open();
  QXTagTable table;
  const int32_t result = table.readMetadataBlock(&stream);
  if (result != QXError::kTagFailed && result != QXError::kTagBadVersion && result != QXError::kTagBadDimCount &&
      (result <= 0 || static_cast<size_t>(result) > size)) {
    std::fprintf(stderr, "block reader answered %d for %zu bytes\n", result, size);
    std::abort();
  }
  QXMetadataDatabase database;
  try {
    database.importTagTable(table);
  } catch (const QXUtilException&) {
    // Shape errors are the import's answer to a malformed entry.
  }
  for (const auto& [tag, record] : database.records()) {
    for (int32_t r = 0; r < record.rowCount(); ++r) {
      for (const QXMetadataValue& value : record.row(r)) {
        try {
          (void)value.asDouble();
          (void)value.asUInt32();
        } catch (const QXUtilException&) {
        }
        (void)value.text().size();
      }
    }
  }
  for (int32_t order : {kQXBigEndianOrder, kQXHostOrder}) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    QXMetadataRecord record;
    try {
      record.read(in, order);
    } catch (const QXUtilException&) {
    }
  }
  return 0;
}
