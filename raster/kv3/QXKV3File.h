// Layout of a KV3 file. Every integer is big-endian; doubles are IEEE 754,
// big-endian.
//
//   0  "ombl", four version bytes (3, 0, 26, 113 when written)
//   8  records, one after another to the end of the file, each a header and
//      its payload:
//        flags byte: bits 3-0 object type, bit 6 two tag bytes follow,
//                    bits 7, 5, 4 reserved (0)
//        widths byte: bits 7-6 id1 width, 5-4 id2 width (none, 1, 2, 4),
//                    bit 3 extra u32, bit 2 owner u32, bits 1-0 length
//                    width (1, 2, 4, 8)
//        id1, id2, extra, owner, tag1 tag2, payload length (eight bytes of
//        ones: the payload runs to the end of the stream)
//
// Payloads by object type: 0 raw bytes; 1 image-info record (u64 flag word,
// 32-byte description, optional 17-byte crop rectangle); 2 blob (u32 n, n
// bytes; metadata (1, 0, 0) and georeferencing (3, 0, image)); 4 subblock
// data (order u8, layout u8, u64 data length, for layout 2 a u32 or u64
// table offset, then the subblock records); 7 an embedded file.
//
// Subblock record header: first byte bit 7 flag A (a subblock follows),
// bit 6 flag B, bit 5 continuation, bits 4-0 value bits 0-4; further bytes
// bit 7 continuation and seven value bits. Long form up to 8 bytes; short
// form up to 4, its fourth byte eight value bits. With flag A the value is
// the data length and the record carries the 16-bit value, the extra field
// and the data; without it the value counts absent subblocks.
#pragma once

#include <cstdint>

namespace QXKV3File {

inline constexpr uint32_t kSignatureSize = 8;
inline constexpr uint8_t kCurrentVersion[4] = {3, 0, 26, 113};
inline constexpr uint8_t kVersion1 = 0;
inline constexpr uint8_t kVersion2 = 26;
inline constexpr int8_t kMaxVersion3 = 113;

// Record header.
inline constexpr uint8_t kTypeMask = 0x0F;
inline constexpr uint8_t kTagsBit = 0x40;
inline constexpr uint8_t kReservedFlagBits = 0xB0;
inline constexpr uint8_t kExtraBit = 0x08;
inline constexpr uint8_t kOwnerBit = 0x04;
inline constexpr uint32_t kMinHeaderSize = 3;
inline constexpr uint32_t kMaxHeaderSize = 29;
// The eight-byte length of a payload that runs to the end of the stream.
inline constexpr uint64_t kToEnd = ~uint64_t{0};
// The placeholder a writer puts in the length field before patching it.
inline constexpr uint64_t kLengthPlaceholder = 0xFFFFFFFFull;
// Identifiers and owners of all bits set match any other in a query.
inline constexpr uint32_t kAny = 0xFFFFFFFFu;
inline constexpr uint8_t kAnyTag = 0xFF;

// Object types.
inline constexpr uint32_t kTypeRaw = 0;
inline constexpr uint32_t kTypeImageInfo = 1;
inline constexpr uint32_t kTypeBlob = 2;
inline constexpr uint32_t kTypeSubblockData = 4;
inline constexpr uint32_t kTypeEmbeddedStream = 7;

// Image-info flag word.
inline constexpr uint64_t kFlagValue16 = 1ull << 2;
inline constexpr uint64_t kFlagExtraField = 1ull << 3;
inline constexpr uint64_t kFlagExtraWidthLow = 1ull << 4;
inline constexpr uint64_t kFlagExtraWidthHigh = 1ull << 5;
inline constexpr uint64_t kFlagCrop = 1ull << 15;
inline constexpr uint64_t kFlagCropRequest = 1ull << 17;
// Bits 0, 6, 8 to 14 and 18 to 63.
inline constexpr uint64_t kFlagsRefused = ~((1ull << 18) - 1) | 0x7F00ull | 0x41ull;
inline constexpr uint64_t kNewImageFlags = 6;
inline constexpr uint32_t kDescriptionSize = 32;
inline constexpr uint32_t kCropSize = 17;

// Sample bits of the description and the sample formats they name.
inline constexpr uint8_t kSampleBits8 = 8;
inline constexpr uint8_t kSampleBits16 = 16;
inline constexpr uint8_t kSampleBits15 = 15;
inline constexpr int32_t kSampleUInt8 = 5;
inline constexpr int32_t kSampleUInt16 = 7;
inline constexpr int32_t kSampleSInt16 = 8;
inline constexpr uint8_t kMinCodingStyle = 1;
inline constexpr uint8_t kMaxCodingStyle = 5;

// Limits of the image description: a size must fit a signed 32-bit
// coordinate, and a size shifted by the level count must stay meaningful.
inline constexpr uint32_t kMaxLevels = 31;
inline constexpr uint32_t kMaxDimension = 0x7FFFFFFFu;

// Subblock data header: order, layout, data length, then the table offset.
inline constexpr uint32_t kSubblockDataHeaderSize = 10;
inline constexpr uint8_t kLayoutInline = 0;
inline constexpr uint8_t kLayoutTable = 2;
inline constexpr uint8_t kOrderInterleaved = 1;
inline constexpr uint8_t kOrderCoarseLast = 2;
inline constexpr uint8_t kOrderCoarseFirst = 5;

// Subblock record header.
inline constexpr uint8_t kSubblockFlagA = 0x80;
inline constexpr uint8_t kSubblockFlagB = 0x40;
inline constexpr uint8_t kSubblockFirstMore = 0x20;
inline constexpr uint8_t kSubblockFirstValueMask = 0x1F;
inline constexpr uint32_t kSubblockFirstValueBits = 5;
inline constexpr uint8_t kSubblockMore = 0x80;
inline constexpr uint32_t kSubblockLongBytes = 8;
inline constexpr uint32_t kSubblockShortBytes = 4;

// Georeferencing record flags.
inline constexpr uint8_t kGeoTransform = 0x01;
inline constexpr uint8_t kGeoValue = 0x02;
inline constexpr uint8_t kGeoPixel = 0x04;
inline constexpr uint8_t kGeoNoData = 0x08;
inline constexpr uint8_t kGeoMaxFlags = 15;

// Pixel value record kinds.
inline constexpr uint8_t kPixelBytes = 5;
inline constexpr uint8_t kPixelWords = 7;

// Blob lookup keys: the metadata (1, 0, 0) and the georeferencing of an
// image (3, 0, image id).
inline constexpr uint32_t kMetadataBlobId1 = 1;
inline constexpr uint32_t kGeoBlobId1 = 3;

// Subblock index pools and the reader's read-ahead.
inline constexpr uint32_t kOldPoolEntries = 512;
inline constexpr uint32_t kFullPoolEntries = 262144;
inline constexpr uint32_t kFirstPoolEntries = 64;
inline constexpr uint32_t kReadAheadSize = 262144;
inline constexpr uint32_t kRefillThreshold = 262136;

}  // namespace QXKV3File
