// Our own KV3 writer for tests: lays out KV3 files byte by byte (signature,
// record headers by the writer's rule or in any other form, image-info
// records, metadata and georeferencing blobs, embedded streams, records of
// any type, and subblock data in storage orders 5 and 2, layouts 0 and 2).
// Subblock payloads are given bytes; a coefficient coder goes on top and
// hands its segments to subblockData.
#pragma once

#include "tests/support/kv2/KV2TestStream.h"
#include "tests/support/kv2/KV2Writer.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace kv3test {

using Bytes = std::vector<uint8_t>;

void append(Bytes& out, const Bytes& more);

// ---- Signature and record headers --------------------------------------

Bytes signature(std::array<uint8_t, 4> version = {3, 0, 26, 113});

struct Key {
  uint32_t type = 0;
  uint32_t id1 = 0;
  uint32_t id2 = 0;
  uint32_t owner = 0;
  uint32_t extra = 0;
  uint8_t tag1 = 0;
  uint8_t tag2 = 0;
};

// How a header is laid out. The defaults follow the writer's rule (smallest
// identifier widths, extra and owner when non-zero, tags when either is
// non-zero, an eight-byte length); each field can force another form.
struct HeaderForm {
  std::optional<uint8_t> id1Width;  // 0, 1, 2 or 4 bytes
  std::optional<uint8_t> id2Width;
  std::optional<bool> withExtra;
  std::optional<bool> withOwner;
  std::optional<bool> withTags;
  uint8_t lengthWidth = 8;  // 1, 2, 4 or 8
  bool toEnd = false;       // the eight-byte "to end" length
  uint8_t reservedBits = 0; // OR-ed into the flags byte (0x80, 0x20, 0x10)
};

Bytes recordHeader(const Key& key, uint64_t payloadLength, const HeaderForm& form = {});
Bytes record(const Key& key, const Bytes& payload, const HeaderForm& form = {});

// ---- Payloads -----------------------------------------------------------

struct Crop {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint8_t levels = 0;
};

struct ImageInfo {
  uint64_t flags = 6;  // written as given; the crop rectangle follows when present
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t levels = 0;
  uint16_t bands = 1;
  uint8_t parts = 1;
  uint16_t blockSize = 64;
  uint8_t sampleBits = 8;
  uint32_t minValue = 0;
  uint32_t maxValue = 255;
  uint8_t colorCode = 1;
  uint8_t codingParameter = 0;
  uint8_t colorTransform = 0;
  uint32_t regionMode = 0;
  uint8_t codingKind = 0;
  uint8_t codingStyle = 1;
  std::optional<Crop> crop;
};

Bytes imageInfoPayload(const ImageInfo& info);
// u32 length and the bytes; lengthField overrides the prefix.
Bytes blobPayload(const Bytes& bytes, std::optional<uint32_t> lengthField = std::nullopt);
// The metadata block of the KV2 writer, in a blob.
Bytes metadataBlobPayload(const std::vector<kv2test::MetadataEntry>& entries);

struct PixelValue {
  PixelValue() = default;
  PixelValue(uint8_t kind, std::vector<uint16_t> samples, std::optional<uint16_t> count = std::nullopt)
      : kind(kind), samples(std::move(samples)), count(count) {}
  uint8_t kind = 5;
  std::vector<uint16_t> samples;
  std::optional<uint16_t> count;  // written instead of samples.size()
};

struct GeoRecord {
  uint8_t flags = 1;
  std::array<double, 6> transform{};  // x origin, y origin, x max, y min, x res, y res
  uint32_t value = 0;
  PixelValue pixel;
  PixelValue noData;
};

Bytes pixelValue(const PixelValue& value);
// The record alone (what the georeferencing blob holds).
Bytes geoRecord(const GeoRecord& geo);

// ---- Subblock data -------------------------------------------------------

// The code-block grid, computed by the writer's own rule: subband 0 the low
// band after all levels, then per level from the coarsest LL, HL, LH, HH.
struct Grid {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t levels = 0;
  uint16_t blockSize = 64;
  uint16_t bands = 1;
  uint8_t parts = 1;

  uint32_t subbandCount() const { return 4u * levels + 1; }
  // Blocks across and down of a subband.
  std::pair<uint64_t, uint64_t> blocks(uint32_t subband) const;
  uint64_t totalBlocks() const;
};

// (subband, position, band, part)
using SubblockKey = std::tuple<uint8_t, uint32_t, uint16_t, uint8_t>;

struct Subblock {
  Bytes data;
  uint16_t value16 = 0;
  uint32_t extra = 0;
};

enum class SkipStyle {
  kMerged,       // one run for every stretch of absent subblocks, across every border
  kCutPerBand,   // runs end where a band's parts end
  kPerSubblock,  // a run of 1 for each absent subblock
};

struct SubblockLayout {
  uint8_t order = 5;      // 5: subbands upwards, 2: downwards
  uint8_t layout = 0;     // 0 records inline, 2 headers in a table
  uint8_t tag2 = 0;       // 1: long headers, eight-byte table offset counted from the payload
  bool hasValue16 = false;
  uint8_t extraWidth = 0; // 0, 1, 2 or 4
  SkipStyle skip = SkipStyle::kMerged;
  uint64_t gapBeforeTable = 0;          // layout 2: zero bytes between the data and the table
  std::optional<uint64_t> dataLength;   // written instead of the record bytes' count
};

// Where the writer put one subblock (offsets from the record's start).
struct SubblockPlace {
  uint64_t headerOffset = 0;
  uint64_t dataOffset = 0;  // of its 16-bit value or extra field, else of its data
};

struct SubblockData {
  Bytes record;  // header and payload
  std::map<SubblockKey, SubblockPlace> places;
  uint64_t recordsBytes = 0;  // bytes after the subblock data header
};

// A subblock data record (type 4, id1 = owner = imageId) holding the given
// subblocks; every id of the grid not among them is absent.
SubblockData subblockData(uint32_t imageId, const Grid& grid, const std::map<SubblockKey, Subblock>& subblocks,
                          const SubblockLayout& layout = {}, const HeaderForm& form = {});
// One subblock header: flag A with the data length, or a skip run.
Bytes subblockHeader(bool present, uint64_t value, bool longForm);

// ---- Whole files ----------------------------------------------------------

// The image-info flags of a layout: 6, or 2 without 16-bit values, with the
// extra-field bits of its width.
uint64_t flagsFor(const SubblockLayout& layout);

// A single-image file: signature, image info (its flag bits 2 to 5 from the
// layout), optional metadata and georeferencing blobs, the subblock data.
// Test files set id1 = owner = the image id.
struct SingleImage {
  uint32_t imageId = 1;
  ImageInfo info;
  std::optional<std::vector<kv2test::MetadataEntry>> metadata;
  std::optional<GeoRecord> geo;
  bool withSubblocks = true;
  SubblockLayout layout;
  std::map<SubblockKey, Subblock> subblocks;
};

Grid gridOf(const ImageInfo& info);
Bytes writeSingleImage(const SingleImage& image, SubblockData* where = nullptr);

// Every id of the grid present, each with `bytes` bytes derived from its id.
std::map<SubblockKey, Subblock> everySubblock(const Grid& grid, uint32_t bytes);

// A test stream over the bytes, opened at position 0.
std::unique_ptr<kv2test::TestStream> openedStream(const Bytes& bytes);

}  // namespace kv3test
