// The metadata pointer that follows a KV2 file's subband table: FF D0 and the
// u32 offset of the metadata block (FF D1, then the block).
#pragma once

#include <cstdint>

class QXStream;

struct QXKV2MetadataPointer {
  // FF D0 stands after the table.
  bool marked = false;
  uint32_t offset = 0;
  // The offset can be used: it is marked and lies inside the file. An offset
  // with the top bit set means no metadata, except in a file large enough to
  // hold that offset.
  bool usable = false;
};

// Reads the pointer of a file with the given level count and size; a short
// read or a failed seek answers an unmarked pointer. Leaves the stream
// position after what was read.
QXKV2MetadataPointer readKV2MetadataPointer(QXStream* stream, uint32_t levels, uint64_t fileSize);
