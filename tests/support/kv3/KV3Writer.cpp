/*
 * Serialises KV3 files as a signature followed by records, with numbers in big-endian order.
 * record puts a recordHeader before a payload, and writeSingleImage strings the records of one
 * image together. subblockData does the main work: it walks the subband grid, writes the present
 * subblocks and counts of absent ones, and notes where each present one landed. HeaderForm and
 * SubblockLayout let a caller choose other forms of the same content.
 */
#include "tests/support/kv3/KV3Writer.h"

#include <cstring>
#include <stdexcept>

namespace kv3test {

namespace {

// Most significant byte first: 0x1234 in width 2 gives 12 34. Width 0 writes nothing, which absent
// identifiers and extra fields rely on; bytes above the width are dropped.
void putN(Bytes& out, uint64_t v, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * (width - 1 - i))));
}
void put8(Bytes& out, uint64_t v) { putN(out, v, 1); }
void put16(Bytes& out, uint64_t v) { putN(out, v, 2); }
void put32(Bytes& out, uint64_t v) { putN(out, v, 4); }
void put64(Bytes& out, uint64_t v) { putN(out, v, 8); }
void putDouble(Bytes& out, double d) {
  uint64_t bits;
  // Copies the bit pattern; a cast would convert the number to an integer.
  std::memcpy(&bits, &d, 8);
  put64(out, bits);
}

uint8_t widthCode(uint8_t width) {
  switch (width) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: throw std::invalid_argument("identifier width must be 0, 1, 2 or 4");
  }
}

// There is no width of 3, so 0x10000 already takes 4 bytes.
uint8_t smallestWidth(uint32_t v) { return v == 0 ? 0 : v < 0x100 ? 1 : v < 0x10000 ? 2 : 4; }

uint8_t lengthCode(uint8_t width) {
  switch (width) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: throw std::invalid_argument("length width must be 1, 2, 4 or 8");
  }
}

}  // namespace

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes signature(std::array<uint8_t, 4> version) {
  Bytes out(8);
  const char magic[4] = {'o', 'm', 'b', 'l'};
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<uint8_t>(magic[i]);
    out[4 + i] = version[i];
  }
  return out;
}

Bytes recordHeader(const Key& key, uint64_t payloadLength, const HeaderForm& form) {
  // A value given in the form wins over the one derived from the key, so a field that is zero can
  // still be written out.
  const uint8_t w1 = form.id1Width.value_or(smallestWidth(key.id1));
  const uint8_t w2 = form.id2Width.value_or(smallestWidth(key.id2));
  const bool extra = form.withExtra.value_or(key.extra != 0);
  const bool owner = form.withOwner.value_or(key.owner != 0);
  const bool tags = form.withTags.value_or(key.tag1 != 0 || key.tag2 != 0);
  // A length up to the end is all ones in eight bytes, whatever width the form asks for.
  const uint8_t lengthWidth = form.toEnd ? 8 : form.lengthWidth;
  Bytes out;
  put8(out, (key.type & 0x0F) | (tags ? 0x40 : 0) | form.reservedBits);
  // With id1 5, id2 0, owner 5, no extra, no tags and a 4-byte length, this byte is 0x40 + 0x04 +
  // 0x02 = 0x46 and the header takes 11 bytes.
  put8(out, (widthCode(w1) << 6) | (widthCode(w2) << 4) | (extra ? 0x08 : 0) | (owner ? 0x04 : 0) |
                lengthCode(lengthWidth));
  putN(out, key.id1, w1);
  putN(out, key.id2, w2);
  if (extra) put32(out, key.extra);
  if (owner) put32(out, key.owner);
  if (tags) {
    put8(out, key.tag1);
    put8(out, key.tag2);
  }
  // The test for less than 8 comes first because a shift by 64 bits is undefined.
  if (lengthWidth < 8 && payloadLength >> (8 * lengthWidth))
    throw std::invalid_argument("payload length does not fit the length width");
  putN(out, form.toEnd ? ~uint64_t{0} : payloadLength, lengthWidth);
  return out;
}

Bytes record(const Key& key, const Bytes& payload, const HeaderForm& form) {
  Bytes out = recordHeader(key, payload.size(), form);
  append(out, payload);
  return out;
}

// Order and widths are the format: 40 bytes, then 17 more with a crop. Nothing here marks the crop
// as present; the flag word must say so, as encodeKV3 does with bit 15.
Bytes imageInfoPayload(const ImageInfo& i) {
  Bytes out;
  put64(out, i.flags);
  put32(out, i.width);
  put32(out, i.height);
  put8(out, i.levels);
  put16(out, i.bands);
  put8(out, i.parts);
  put16(out, i.blockSize);
  put8(out, i.sampleBits);
  put32(out, i.minValue);
  put32(out, i.maxValue);
  put8(out, i.colorCode);
  put8(out, i.codingParameter);
  put8(out, i.colorTransform);
  put32(out, i.regionMode);
  put8(out, i.codingKind);
  put8(out, i.codingStyle);
  if (i.crop) {
    put32(out, i.crop->x0);
    put32(out, i.crop->y0);
    put32(out, i.crop->x1);
    put32(out, i.crop->y1);
    put8(out, i.crop->levels);
  }
  return out;
}

Bytes blobPayload(const Bytes& bytes, std::optional<uint32_t> lengthField) {
  Bytes out;
  out.reserve(4 + bytes.size());
  // A given length field is written as it is, even when it disagrees with the bytes that follow.
  put32(out, lengthField.value_or(static_cast<uint32_t>(bytes.size())));
  append(out, bytes);
  return out;
}

Bytes metadataBlobPayload(const std::vector<kv2test::MetadataEntry>& entries) {
  return blobPayload(kv2test::metadataBlock(entries));
}

Bytes pixelValue(const PixelValue& v) {
  Bytes out;
  put16(out, v.count.value_or(static_cast<uint16_t>(v.samples.size())));
  put8(out, v.kind);
  for (uint16_t s : v.samples) {
    // Kind 5 stores a sample in one byte and kind 7 in two; with another kind only the count and
    // the kind are written.
    if (v.kind == 5) put8(out, s);
    else if (v.kind == 7) put16(out, s);
  }
  return out;
}

Bytes geoRecord(const GeoRecord& g) {
  Bytes out;
  put8(out, g.flags);
  // The flags alone decide what is written; a field filled in without its bit is left out.
  if (g.flags & 1)
    for (double d : g.transform) putDouble(out, d);
  if (g.flags & 2) put32(out, g.value);
  if (g.flags & 4) append(out, pixelValue(g.pixel));
  if (g.flags & 8) append(out, pixelValue(g.noData));
  return out;
}

// ---- Subblock data -------------------------------------------------------

std::pair<uint64_t, uint64_t> Grid::blocks(uint32_t subband) const {
  // Halve (rounding up) once per level above the subband's; a high-pass axis
  // keeps the lower half.
  uint64_t w = width, h = height;
  // For 1000 x 600, levels 3 and subband 6: group 2, kind 1 and one halving give 500 x 300, and
  // the split then gives 250 x 150, which is 4 x 3 blocks of 64.
  uint32_t group = subband == 0 ? 0 : (subband + 3) / 4;  // 1 coarsest .. levels finest
  uint32_t kind = subband == 0 ? 0 : (subband - 1) % 4;   // LL, HL, LH, HH
  // The split at group g is made from the low band after levels - g halvings.
  uint32_t halvings = subband == 0 ? levels : levels - group;
  for (uint32_t i = 0; i < halvings; ++i) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
  if (subband != 0) {
    w = (kind == 1 || kind == 3) ? w / 2 : (w + 1) / 2;
    h = (kind == 2 || kind == 3) ? h / 2 : (h + 1) / 2;
  }
  return {(w + blockSize - 1) / blockSize, (h + blockSize - 1) / blockSize};
}

uint64_t Grid::totalBlocks() const {
  uint64_t total = 0;
  for (uint32_t s = 0; s < subbandCount(); ++s) {
    auto [across, down] = blocks(s);
    total += across * down;
  }
  return total;
}

Bytes subblockHeader(bool present, uint64_t value, bool longForm) {
  Bytes out;
  const uint8_t a = present ? 0x80 : 0;
  // Five bits go in the first byte and the rest in groups of seven, lowest first, with a bit
  // telling that more follow. A present subblock of 300 bytes gives 0x80 + 0x20 + 12 = 0xAC, then
  // 300 >> 5 = 9.
  uint64_t rest = value >> 5;
  if (longForm) {
    if (value >> 54) throw std::invalid_argument("value needs more than 54 bits");
    out.push_back(static_cast<uint8_t>(a | (rest ? 0x20 : 0) | (value & 0x1F)));
    while (rest) {
      const uint64_t next = rest >> 7;
      out.push_back(static_cast<uint8_t>((next ? 0x80 : 0) | (rest & 0x7F)));
      rest = next;
    }
    return out;
  }
  // The short form has at most four bytes, the last with eight value bits and no continuation bit:
  // 5 + 7 + 7 + 8 = 27.
  if (value >> 27) throw std::invalid_argument("value needs more than 27 bits");
  out.push_back(static_cast<uint8_t>(a | (rest ? 0x20 : 0) | (value & 0x1F)));
  for (int i = 0; i < 2 && rest; ++i) {
    const uint64_t next = rest >> 7;
    out.push_back(static_cast<uint8_t>((next ? 0x80 : 0) | (rest & 0x7F)));
    rest = next;
  }
  if (rest) out.push_back(static_cast<uint8_t>(rest));
  return out;
}

// Looks up each place of the grid in turn, so a map entry outside the grid is not written.
SubblockData subblockData(uint32_t imageId, const Grid& grid, const std::map<SubblockKey, Subblock>& subblocks,
                          const SubblockLayout& l, const HeaderForm& form) {
  const bool longForm = l.tag2 == 1;
  const bool table = l.layout == 2;
  const Key key{4, imageId, 0, imageId, 0, 0, l.tag2};
  // The header's size does not depend on the payload length, so 0 serves here and offsets are
  // known before the payload exists.
  const uint64_t recordHeaderSize = recordHeader(key, 0, form).size();
  const uint64_t dataHeaderSize = 10 + (table ? (l.tag2 ? 8 : 4) : 0);

  Bytes headers;  // layout 0: the whole records; layout 2: the table
  Bytes data;     // layout 2: the values, extra fields and data
  std::vector<std::pair<SubblockKey, SubblockPlace>> places;
  uint64_t run = 0;
  // Writes the pending run of absent subblocks as one header. With 4 parts and only part 2
  // present, a position gives a run of 2, the subblock, and a run of 1 that may go on into the
  // next band.
  auto flush = [&] {
    if (run) append(headers, subblockHeader(false, run, longForm));
    run = 0;
  };
  auto absent = [&] {
    ++run;
    if (l.skip == SkipStyle::kPerSubblock) flush();
  };
  const uint32_t n = grid.subbandCount();
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t subband = l.order == 2 ? n - 1 - i : i;
    auto [across, down] = grid.blocks(subband);
    for (uint64_t position = 0; position < across * down; ++position) {
      for (uint32_t band = 0; band < grid.bands; ++band) {
        for (uint32_t part = 0; part < grid.parts; ++part) {
          const SubblockKey id{static_cast<uint8_t>(subband), static_cast<uint32_t>(position),
                               static_cast<uint16_t>(band), static_cast<uint8_t>(part)};
          auto it = subblocks.find(id);
          if (it == subblocks.end()) {
            absent();
            continue;
          }
          flush();
          SubblockPlace place;
          place.headerOffset = recordHeaderSize + dataHeaderSize + headers.size();
          append(headers, subblockHeader(true, it->second.data.size(), longForm));
          Bytes& body = table ? data : headers;
          // Marks the start of the value and extra fields, not of the coded bytes. Without a table
          // it has to be taken after the header went into the same buffer.
          place.dataOffset = recordHeaderSize + dataHeaderSize + body.size();
          if (l.hasValue16) put16(body, it->second.value16);
          putN(body, it->second.extra, l.extraWidth);
          append(body, it->second.data);
          places.emplace_back(id, place);
        }
        if (l.skip == SkipStyle::kCutPerBand) flush();
      }
    }
  }
  // A run that reaches the end of the grid is still pending here.
  flush();

  Bytes payload;
  put8(payload, l.order);
  put8(payload, l.layout);
  const uint64_t recordsBytes = headers.size() + data.size() + (table ? l.gapBeforeTable : 0);
  put64(payload, l.dataLength.value_or(recordsBytes));
  SubblockData out;
  if (table) {
    const uint64_t tableFromPayload = dataHeaderSize + data.size() + l.gapBeforeTable;
    // Counted from the payload's start with a nonzero tag2, otherwise from the record's: 100 data
    // bytes and a gap of 4 give 14 + 100 + 4 = 118, written as 129 behind an 11-byte record
    // header.
    if (l.tag2) put64(payload, tableFromPayload);
    else put32(payload, recordHeaderSize + tableFromPayload);
    append(payload, data);
    payload.resize(payload.size() + l.gapBeforeTable, 0);
    // The table's places were counted from the data area's start.
    for (auto& [id, place] : places) place.headerOffset += data.size() + l.gapBeforeTable;
    append(payload, headers);
  } else {
    append(payload, headers);
  }
  out.record = record(key, payload, form);
  out.places.insert(places.begin(), places.end());
  out.recordsBytes = recordsBytes;
  return out;
}

// ---- Whole files ----------------------------------------------------------

uint64_t flagsFor(const SubblockLayout& l) {
  // A 16-bit value with 2-byte extras gives 0x06 + 0x08 + 0x10 = 0x1E.
  uint64_t flags = l.hasValue16 ? 6 : 2;
  switch (l.extraWidth) {
    case 1: flags |= 0x08 | 0x20; break;
    case 2: flags |= 0x08 | 0x10; break;
    case 4: flags |= 0x08 | 0x10 | 0x20; break;
    default: break;
  }
  return flags;
}

Grid gridOf(const ImageInfo& i) { return Grid{i.width, i.height, i.levels, i.blockSize, i.bands, i.parts}; }

Bytes writeSingleImage(const SingleImage& image, SubblockData* where) {
  const uint32_t id = image.imageId;
  Bytes out = signature();
  // The subblock bits of the flag word follow the layout.
  ImageInfo info = image.info;
  // Only bits 2 to 5 are replaced; the others stay as the caller set them.
  info.flags = (info.flags & ~uint64_t{0x3C}) | (flagsFor(image.layout) & 0x3C);
  append(out, record(Key{1, id, 0, id}, imageInfoPayload(info)));
  if (image.metadata) append(out, record(Key{2, 1, 0, 0}, metadataBlobPayload(*image.metadata)));
  if (image.geo) append(out, record(Key{2, 3, 0, id}, blobPayload(geoRecord(*image.geo))));
  if (image.withSubblocks) {
    SubblockData data = subblockData(id, gridOf(image.info), image.subblocks, image.layout);
    // Places are relative to the record; the caller gets them as written.
    append(out, data.record);
    // Not touched when the image is written without subblocks.
    if (where) *where = std::move(data);
  }
  return out;
}

std::map<SubblockKey, Subblock> everySubblock(const Grid& grid, uint32_t bytes) {
  std::map<SubblockKey, Subblock> out;
  for (uint32_t s = 0; s < grid.subbandCount(); ++s) {
    auto [across, down] = grid.blocks(s);
    for (uint64_t p = 0; p < across * down; ++p)
      for (uint32_t b = 0; b < grid.bands; ++b)
        for (uint32_t part = 0; part < grid.parts; ++part) {
          Subblock sb;
          // The bytes depend on all four indices, so data taken from a wrong place tends to show:
          // subband 1, position 2, band 1, part 3 starts with 31 + 14 + 3 + 3 = 51.
          for (uint32_t i = 0; i < bytes; ++i) sb.data.push_back(static_cast<uint8_t>(s * 31 + p * 7 + b * 3 + part + i));
          sb.value16 = static_cast<uint16_t>(p * 5 + part);
          sb.extra = static_cast<uint32_t>(s + b);
          out[{static_cast<uint8_t>(s), static_cast<uint32_t>(p), static_cast<uint16_t>(b), static_cast<uint8_t>(part)}] = sb;
        }
  }
  return out;
}

std::unique_ptr<kv2test::TestStream> openedStream(const Bytes& bytes) {
  auto stream = std::make_unique<kv2test::TestStream>(bytes);
  // open answers 0 on success; a stream that fails is not handed out.
  if (stream->open() != 0) throw std::runtime_error("test stream does not open");
  return stream;
}

}  // namespace kv3test
