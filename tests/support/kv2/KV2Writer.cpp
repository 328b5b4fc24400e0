/*
 * Builds the bytes of a KV2 file from a description of its subbands, blocks and band blocks.
 * Sample indices become tokens, tokens get a Huffman table, and the bit writer packs both into
 * code-blocks; writeKV2 then lays everything out in one growing vector. Offsets are not known when
 * their fields are written, so zeros go in first and patch32 fills them once the target's position
 * is reached. Other functions prepare the input: tileSubband cuts planes into blocks, and
 * entriesFromTagTable turns a tag table back into entries that metadataBlock can write.
 */
#include "tests/support/kv2/KV2Writer.h"

#include "raster/kv2/QXKV2EntropyDecoder.h"
#include "raster/kv2/QXKV2File.h"
#include "raster/kv2/QXKV2HuffmanTable.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace kv2test {

namespace {

namespace S = QXKV2Symbol;

void put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
// Numbers go out high byte first, so 0x1234 becomes 12 34. put32 and patch32 keep the same order.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  put8(out, v >> 8);
  put8(out, v);
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v);
}
// Overwrites four bytes that must already exist at this position in out. The value comes in as 64
// bits so that an offset too large for its field throws instead of being cut short.
void patch32(std::vector<uint8_t>& out, uint64_t at, uint64_t v) {
  if (v > UINT32_MAX) throw std::length_error("KV2 offsets are 32-bit");
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// Uses the shortest form that holds the run, and writes nothing for a run of 0. A run of 70000
// becomes a 16-bit token of 65535 followed by one of 4465.
void emitRun(std::vector<Token>& tokens, uint64_t run) {
  while (run > 0) {
    if (run <= S::kMaxShortRun) {
      tokens.push_back({static_cast<uint8_t>(run), 0, 0});
      return;
    }
    if (run <= 255) {
      tokens.push_back({S::kRun8, 8, static_cast<uint16_t>(run)});
      return;
    }
    const uint64_t part = std::min<uint64_t>(run, 65535);
    tokens.push_back({S::kRun16, 16, static_cast<uint16_t>(part)});
    run -= part;
  }
}

// Bits most significant first, a stuffed 00 after every FF byte.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Sends the low count bits of value, highest first; a count of 0 sends nothing, which is how
  // tokens without extra bits pass through.
  void put(uint32_t value, uint32_t count) {
    for (int32_t i = static_cast<int32_t>(count) - 1; i >= 0; --i) {
      acc_ = (acc_ << 1) | ((value >> i) & 1);
      if (++n_ == 8) flush();
    }
  }
  // Fills the last byte with ones, so the bits 101 end as BF. A stream that ends on a full byte
  // gets no padding.
  void finish() {
    while (n_ != 0) put(1, 1);
  }

 private:
  void flush() {
    out_.push_back(static_cast<uint8_t>(acc_));
    // The stuffed byte also follows an FF made by the final padding, since that goes through here
    // too.
    if (acc_ == 0xFF) out_.push_back(0x00);
    acc_ = 0;
    n_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint32_t acc_ = 0;
  uint32_t n_ = 0;
};

}  // namespace

// The tokens cover exactly count samples, with runs of zeros held back until a nonzero value or
// the end. For other values the tests go from the shortest form to the longest, so their order
// decides the size of the output.
std::vector<Token> tokenize(const int32_t* samples, size_t count) {
  std::vector<Token> tokens;
  uint64_t run = 0;
  for (size_t i = 0; i < count; ++i) {
    const int32_t v = samples[i];
    if (v == 0) {
      ++run;
      continue;
    }
    emitRun(tokens, run);
    run = 0;
    if (v >= S::kMinLiteral && v <= S::kMaxLiteral) {
      tokens.push_back({static_cast<uint8_t>(v + S::kLiteralBias), 0, 0});
    } else if (v > 0 && v <= 255) {
      tokens.push_back({S::kPlus8, 8, static_cast<uint16_t>(v)});
    } else if (v < 0 && v >= -255) {
      tokens.push_back({S::kMinus8, 8, static_cast<uint16_t>(-v)});
    } else if (v >= -32768 && v <= 32767) {
      // Carries negative values too, in two's complement: -300 is stored as FED4.
      tokens.push_back({S::kPlus16, 16, static_cast<uint16_t>(static_cast<int16_t>(v))});
    } else if (v == 32768) {
      // One past the signed 16-bit range. 0x8000 read as a signed value is -32768, and the minus
      // form turns its sign around.
      tokens.push_back({S::kMinus16, 16, 0x8000});
    } else {
      throw std::invalid_argument("KV2 index out of the 16-bit range");
    }
  }
  emitRun(tokens, run);
  return tokens;
}

// The result lists how many codes there are of each length from 1 to 16, and the symbols in code
// order. Frequencies past entry 255 are ignored and absent ones count as 0, so an input without
// symbols gives an empty table.
HuffmanDesc buildHuffman(const std::vector<uint64_t>& frequencies) {
  // Code sizes by repeatedly merging the two least frequent trees (each tree
  // a chain of symbols whose sizes grow by one per merge).
  std::vector<uint64_t> freq(256, 0);
  for (size_t i = 0; i < 256 && i < frequencies.size(); ++i) freq[i] = frequencies[i];
  std::vector<int> size(256, 0), next(256, -1);
  int used = 0;
  for (uint64_t f : freq) used += f > 0;
  for (;;) {
    // a is the least frequent tree and b the next; on a tie the lower symbol is taken first, which
    // makes the table repeatable.
    int a = -1, b = -1;
    for (int i = 0; i < 256; ++i) {
      if (freq[i] == 0) continue;
      if (a < 0 || freq[i] < freq[a]) {
        b = a;
        a = i;
      } else if (b < 0 || freq[i] < freq[b]) {
        b = i;
      }
    }
    if (b < 0) break;
    // Tree a takes over the weight and the chain of b, and both chains move one level down.
    // Frequencies 1, 1, 2 first give lengths 1, 1, 0 and after the second merge 2, 2, 1.
    freq[a] += freq[b];
    freq[b] = 0;
    int i = a;
    for (;;) {
      ++size[i];
      if (next[i] < 0) break;
      i = next[i];
    }
    next[i] = b;
    for (i = b; i >= 0; i = next[i]) ++size[i];
  }
  // A lone symbol is never merged and would keep length 0, so it gets a one-bit code.
  if (used == 1) {
    for (int i = 0; i < 256; ++i)
      if (frequencies.size() > static_cast<size_t>(i) && frequencies[i] > 0) size[i] = 1;
  }
  // Lengths above 16 are folded back while the code stays complete.
  std::vector<int> bits(300, 0);
  for (int i = 0; i < 256; ++i)
    if (size[i] > 0) ++bits[size[i]];
  for (int i = 299; i > 16; --i) {
    // Codes of the greatest length come in pairs. One of the pair moves up to length i - 1, and
    // the other joins a shorter code from length j at length j + 1. The number of codes and the
    // code space they fill both stay the same.
    while (bits[i] > 0) {
      int j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2;
      bits[i - 1] += 1;
      bits[j + 1] += 2;
      bits[j] -= 1;
    }
  }
  // Symbols by original size, then value; assigned to the folded lengths.
  std::vector<int> order;
  for (int i = 0; i < 256; ++i)
    if (size[i] > 0) order.push_back(i);
  // Sorting by the length before folding means a symbol that had a longer code does not end up
  // with a shorter one than a symbol ahead of it.
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return size[x] < size[y]; });
  HuffmanDesc desc;
  for (int l = 1; l <= 16; ++l) desc.counts[l - 1] = static_cast<uint8_t>(bits[l]);
  for (int s : order) desc.symbols.push_back(static_cast<uint8_t>(s));
  return desc;
}

// The table fits these tokens exactly: a symbol that does not occur in them has no code, so
// encodeCodeBlock refuses it.
HuffmanDesc huffmanFor(const std::vector<Token>& tokens) {
  std::vector<uint64_t> freq(256, 0);
  for (const Token& t : tokens) ++freq[t.symbol];
  return buildHuffman(freq);
}

std::vector<uint8_t> encodeCodeBlock(const std::vector<Token>& tokens, const HuffmanDesc& table) {
  uint8_t sizes[256];
  uint16_t codes[256];
  // Sizes and codes come back in code order, not by symbol, so the loop below turns them into
  // lookups by symbol. A count that differs from the symbol list would pair codes with the wrong
  // symbols, hence the check.
  const int32_t n = canonicalHuffmanCodes(table.counts.data(), sizes, codes);
  if (n < 0 || static_cast<size_t>(n) != table.symbols.size()) throw std::invalid_argument("bad Huffman table");
  uint8_t sizeOf[256] = {};
  uint16_t codeOf[256] = {};
  for (int32_t i = 0; i < n; ++i) {
    sizeOf[table.symbols[i]] = sizes[i];
    codeOf[table.symbols[i]] = codes[i];
  }
  // The marker goes straight into out, past the bit writer, so no stuffing byte lands inside it.
  std::vector<uint8_t> out{QXKV2File::kMarker, QXKV2File::kCodeBlockMark};
  BitWriter writer(out);
  for (const Token& t : tokens) {
    // Length 0 means the table lacks the symbol. This can happen when the caller supplies a table
    // of its own.
    if (sizeOf[t.symbol] == 0) throw std::invalid_argument("symbol without a code");
    writer.put(codeOf[t.symbol], sizeOf[t.symbol]);
    writer.put(t.extra, t.extraBits);
  }
  writer.finish();
  return out;
}

// A code-block with its marker and no bits, which codeBand uses for cells of zeros when
// emptyWhenZero is set.
std::vector<uint8_t> emptyCodeBlock() { return {QXKV2File::kMarker, QXKV2File::kCodeBlockMark}; }

ImageDesc makeImage(uint32_t width, uint32_t height, uint32_t levels, uint32_t bands) {
  ImageDesc image;
  image.width = width;
  image.height = height;
  image.levels = levels;
  image.bands = bands;
  // One low-pass band and three more per level, so 3 levels need 10; writeKV2 rejects another
  // count.
  image.subbands.resize(3ull * levels + 1);
  return image;
}

Extent subbandSize(uint32_t width, uint32_t height, uint32_t levels, uint32_t subband) {
  const QXKV2File::QXKV2SubbandExtent e = QXKV2File::subbandExtent(width, height, levels, subband);
  return {e.width, e.height};
}

// Blocks run row by row and their corners are inclusive. The indices are copied, so the planes may
// go away afterwards. A null plane marks its band as absent from the blocks, and a band without a
// step gets 1.
SubbandDesc tileSubband(uint32_t width, uint32_t height, const std::vector<const int32_t*>& bandPlanes,
                        const std::vector<float>& steps, const TileOptions& options) {
  if (options.blockWidth == 0 || options.blockHeight == 0) throw std::invalid_argument("block size 0");
  SubbandDesc subband;
  if (width == 0 || height == 0) return subband;
  uint32_t rowIndex = 0;
  // 64-bit positions keep the sum of start and block size from wrapping near the 32-bit limit.
  for (uint64_t y0 = 0; y0 < height; y0 += options.blockHeight, ++rowIndex) {
    const uint64_t y1 = std::min<uint64_t>(y0 + options.blockHeight, height) - 1;
    uint64_t x0 = 0;
    bool firstInRow = true;
    while (x0 < width) {
      uint64_t w = options.blockWidth;
      // Odd rows start with a half block, which shifts their seams: with width 64, row 0 begins 0
      // to 63 and row 1 begins 0 to 31, then 32 to 95. At least 1 is needed, as a block of width 0
      // would not move x0 forward.
      if (options.brick && (rowIndex & 1) && firstInRow) w = std::max<uint64_t>(1, options.blockWidth / 2);
      const uint64_t x1 = std::min<uint64_t>(x0 + w, width) - 1;
      BlockDesc block;
      block.x0 = static_cast<uint32_t>(x0);
      block.y0 = static_cast<uint32_t>(y0);
      block.x1 = static_cast<uint32_t>(x1);
      block.y1 = static_cast<uint32_t>(y1);
      for (size_t b = 0; b < bandPlanes.size(); ++b) {
        BandBlockDesc band;
        band.present = bandPlanes[b] != nullptr;
        band.step = b < steps.size() ? steps[b] : 1.0f;
        band.codeBlockWidth = options.codeBlockWidth;
        band.codeBlockHeight = options.codeBlockHeight;
        band.emptyWhenZero = options.emptyWhenZero;
        if (band.present) {
          for (uint64_t y = y0; y <= y1; ++y)
            for (uint64_t x = x0; x <= x1; ++x) band.indices.push_back(bandPlanes[b][y * width + x]);
        }
        block.bands.push_back(std::move(band));
      }
      subband.blocks.push_back(std::move(block));
      x0 = x1 + 1;
      firstInRow = false;
    }
  }
  return subband;
}

// Each entry holds its name ended by a zero byte, then type, element count, dimensions and values.
// The closing IMAGE::EOM entry is added here, also for an empty list, so callers leave it out.
std::vector<uint8_t> metadataBlock(const std::vector<MetadataEntry>& entries) {
  std::vector<uint8_t> out;
  put16(out, 1);
  put16(out, 0);
  auto entry = [&out](const MetadataEntry& e) {
    put32(out, 0);
    for (char c : e.name) put8(out, static_cast<uint8_t>(c));
    put8(out, 0);
    put32(out, e.type);
    put32(out, static_cast<uint32_t>(e.type == 5 ? e.strings.size() : e.numbers.size()));
    put32(out, static_cast<uint32_t>(e.dims.size()));
    for (uint32_t d : e.dims) put32(out, d);
    if (e.type == 5) {
      for (const std::string& s : e.strings) {
        for (char c : s) put8(out, static_cast<uint8_t>(c));
        put8(out, 0);
      }
      return;
    }
    for (double v : e.numbers) {
      switch (e.type) {
        case 1:
        case 8:
          // Going through a signed integer keeps negative numbers in two's complement; converting
          // a negative double straight to unsigned is undefined. In the 16-bit case -2 becomes
          // FFFE.
          put8(out, static_cast<uint32_t>(static_cast<int64_t>(v)));
          break;
        case 2:
        case 9:
          put16(out, static_cast<uint32_t>(static_cast<int64_t>(v)));
          break;
        case 3:
        case 10:
          put32(out, static_cast<uint32_t>(static_cast<int64_t>(v)));
          break;
        case 6:
          put32(out, floatBits(static_cast<float>(v)));
          break;
        case 7: {
          uint64_t bits;
          std::memcpy(&bits, &v, 8);
          put32(out, static_cast<uint32_t>(bits >> 32));
          put32(out, static_cast<uint32_t>(bits));
          break;
        }
        default:
          break;
      }
    }
  };
  for (const MetadataEntry& e : entries) entry(e);
  entry({"IMAGE::EOM", 2, {1}, {1}, {}});
  return out;
}

// Works as the reverse of metadataBlock for the types listed here, taking numbers in host byte
// order from the table's memory. A double holds each of these integer types exactly.
std::vector<MetadataEntry> entriesFromTagTable(const QXTagTable& table) {
  std::vector<MetadataEntry> entries;
  for (int32_t i = 0; i < table.size(); ++i) {
    const QXTagEntry& t = table.entry(i);
    const std::string name = t.name ? t.name : "";
    // The end entry must not be carried over, because metadataBlock writes its own.
    if (name.empty() || name == "IMAGE::SOM" || name == "IMAGE::EOM") continue;
    MetadataEntry e;
    e.name = name;
    e.type = static_cast<uint32_t>(t.type);
    for (int32_t d = 0; d < t.ndims; ++d) e.dims.push_back(static_cast<uint32_t>(t.dims[d]));
    for (int32_t k = 0; k < t.elementCount; ++k) {
      const uint8_t* p = static_cast<const uint8_t*>(t.data);
      switch (t.type) {
        case 1: e.numbers.push_back(p[k]); break;
        case 8: e.numbers.push_back(static_cast<int8_t>(p[k])); break;
        case 2: { uint16_t v; std::memcpy(&v, p + 2 * k, 2); e.numbers.push_back(v); break; }
        case 9: { int16_t v; std::memcpy(&v, p + 2 * k, 2); e.numbers.push_back(v); break; }
        case 3: { uint32_t v; std::memcpy(&v, p + 4 * k, 4); e.numbers.push_back(v); break; }
        case 10: { int32_t v; std::memcpy(&v, p + 4 * k, 4); e.numbers.push_back(v); break; }
        case 6: { float v; std::memcpy(&v, p + 4 * k, 4); e.numbers.push_back(v); break; }
        case 7: { double v; std::memcpy(&v, p + 8 * k, 8); e.numbers.push_back(v); break; }
        case 5: e.strings.push_back(t.strings && t.strings[k] ? t.strings[k] : ""); break;
        default: break;
      }
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

namespace {

// The code-blocks of one band block, in raster order, and its table.
struct CodedBand {
  HuffmanDesc table;
  std::vector<std::vector<uint8_t>> codeBlocks;
};

// Works in two passes, because a shared table can be built only after the tokens of the whole band
// block are known.
CodedBand codeBand(const BlockDesc& block, const BandBlockDesc& band) {
  const uint64_t w = static_cast<uint64_t>(block.x1) - block.x0 + 1;
  const uint64_t h = static_cast<uint64_t>(block.y1) - block.y0 + 1;
  if (band.codeBlockWidth == 0 || band.codeBlockHeight == 0)
    throw std::invalid_argument("code-block size 0 (write it raw instead)");
  if (!band.indices.empty() && band.indices.size() != w * h) throw std::invalid_argument("indices do not fit the block");
  // Rounds up so that a partial cell at the edge counts: 100 samples with code-blocks of 64 make 2
  // columns, the second 36 wide.
  const uint64_t cols = (w + band.codeBlockWidth - 1) / band.codeBlockWidth;
  const uint64_t rows = (h + band.codeBlockHeight - 1) / band.codeBlockHeight;
  std::vector<std::vector<Token>> tokens(cols * rows);
  std::vector<bool> empty(cols * rows, false);
  std::vector<int32_t> cell;
  for (uint64_t j = 0; j < cols * rows; ++j) {
    // Raw code-blocks are copied as they are later, so they add nothing to the table's
    // frequencies.
    if (band.rawCodeBlocks.count(static_cast<uint32_t>(j))) continue;
    const uint64_t cx = (j % cols) * band.codeBlockWidth, cy = (j / cols) * band.codeBlockHeight;
    const uint64_t cw = std::min<uint64_t>(band.codeBlockWidth, w - cx);
    const uint64_t ch = std::min<uint64_t>(band.codeBlockHeight, h - cy);
    // Starts as zeros, which is what a band block without indices is coded as.
    cell.assign(cw * ch, 0);
    if (!band.indices.empty())
      for (uint64_t y = 0; y < ch; ++y)
        for (uint64_t x = 0; x < cw; ++x) cell[y * cw + x] = band.indices[(cy + y) * w + cx + x];
    empty[j] = band.emptyWhenZero && std::all_of(cell.begin(), cell.end(), [](int32_t v) { return v == 0; });
    if (!empty[j]) tokens[j] = tokenize(cell.data(), cell.size());
  }
  CodedBand coded;
  if (band.table) {
    coded.table = *band.table;
  } else {
    std::vector<Token> all;
    for (const auto& t : tokens) all.insert(all.end(), t.begin(), t.end());
    coded.table = huffmanFor(all);
  }
  for (uint64_t j = 0; j < cols * rows; ++j) {
    auto raw = band.rawCodeBlocks.find(static_cast<uint32_t>(j));
    if (raw != band.rawCodeBlocks.end())
      coded.codeBlocks.push_back(raw->second);
    else if (empty[j])
      coded.codeBlocks.push_back(emptyCodeBlock());
    else
      coded.codeBlocks.push_back(encodeCodeBlock(tokens[j], coded.table));
  }
  return coded;
}

}  // namespace

// A layout passed in is cleared first and then filled with the file offsets of what was written.
std::vector<uint8_t> writeKV2(const ImageDesc& image, Layout* layout) {
  if (image.subbands.size() != 3ull * image.levels + 1) throw std::invalid_argument("need 3 x levels + 1 subbands");
  Layout local;
  Layout& where = layout ? *layout : local;
  where = Layout{};
  std::vector<uint8_t> out{'o', 'm', 'b', 'l', image.version[0], image.version[1], image.version[2]};
  put32(out, image.bands);
  put32(out, image.levels);
  put32(out, image.width);
  put32(out, image.height);
  // The table of subband offsets starts at byte 23, after 7 bytes of signature and version and
  // four 32-bit numbers. With 3 levels it takes 40 bytes.
  const uint64_t table = out.size();
  for (size_t i = 0; i < image.subbands.size(); ++i) put32(out, 0);
  uint64_t pointerAt = 0;
  if (image.withMetadata) {
    where.metadataPointerOffset = out.size();
    put8(out, QXKV2File::kMarker);
    put8(out, QXKV2File::kMetadataPointerMark);
    pointerAt = out.size();
    put32(out, 0);
  }
  // Everything from here on lies behind the gap: file offsets are positions
  // in out plus the gap; the layout records file offsets.
  const uint64_t gap = image.gapAfterTable;
  where.gapAt = gap ? out.size() : 0;
  where.gapSize = gap;
  // File offsets, for fields and layout. The vector does not hold the gap, so patch32 must still
  // be given positions in out. A TestStream with the layout's gap set reads the bytes at the
  // offsets given here.
  auto offset = [&out, gap]() { return out.size() + gap; };
  for (size_t s = 0; s < image.subbands.size(); ++s) {
    const SubbandDesc& subband = image.subbands[s];
    SubbandLayout sl;
    sl.offset = offset();
    patch32(out, table + 4 * s, sl.offset);
    put8(out, QXKV2File::kMarker);
    put8(out, QXKV2File::kSubbandMark);
    put8(out, subband.ditherColumn);
    put8(out, subband.ditherRow);
    put32(out, static_cast<uint32_t>(subband.blocks.size()));
    std::vector<uint64_t> records;  // positions in out
    // The records of a subband stand together ahead of its data, each 4 bytes per band plus 16 for
    // the corners, or 28 bytes for 3 bands.
    for (const BlockDesc& block : subband.blocks) {
      if (block.bands.size() != image.bands) throw std::invalid_argument("one band block per band");
      BlockLayout bl;
      bl.recordOffset = offset();
      records.push_back(out.size());
      for (uint32_t b = 0; b < image.bands; ++b) put32(out, 0);
      put32(out, block.x0);
      put32(out, block.y0);
      put32(out, block.x1);
      put32(out, block.y1);
      sl.blocks.push_back(bl);
    }
    for (size_t k = 0; k < subband.blocks.size(); ++k) {
      const BlockDesc& block = subband.blocks[k];
      BlockLayout& bl = sl.blocks[k];
      for (uint32_t b = 0; b < image.bands; ++b) {
        const BandBlockDesc& band = block.bands[b];
        BandLayout band_layout;
        // An absent band keeps the 0 in its record and still gets an entry in the layout, so
        // layout entries can be found by band number.
        if (band.present) {
          const CodedBand coded = codeBand(block, band);
          band_layout.offset = offset();
          patch32(out, records[k] + 4ull * b, band_layout.offset);
          put8(out, QXKV2File::kMarker);
          put8(out, QXKV2File::kBandBlockMark);
          for (uint8_t c : coded.table.counts) put8(out, c);
          for (uint8_t v : coded.table.symbols) put8(out, v);
          put32(out, floatBits(band.step));
          put32(out, band.codeBlockWidth);
          put32(out, band.codeBlockHeight);
          const uint64_t offsets = out.size();
          for (size_t j = 0; j < coded.codeBlocks.size(); ++j) put32(out, 0);
          for (size_t j = 0; j < coded.codeBlocks.size(); ++j) {
            band_layout.codeBlockOffsets.push_back(offset());
            band_layout.codeBlockSizes.push_back(coded.codeBlocks[j].size());
            // Taken before the bytes are appended, so it is the start of the code-block and equals
            // the offset just recorded.
            patch32(out, offsets + 4 * j, offset());
            out.insert(out.end(), coded.codeBlocks[j].begin(), coded.codeBlocks[j].end());
          }
        }
        bl.bands.push_back(std::move(band_layout));
      }
    }
    where.subbands.push_back(std::move(sl));
  }
  if (image.withMetadata) {
    where.metadataOffset = offset();
    // A given pointer value replaces the one in the file, while the layout keeps the real position
    // of the block.
    patch32(out, pointerAt, image.metadataPointerValue.value_or(static_cast<uint32_t>(where.metadataOffset)));
    put8(out, QXKV2File::kMarker);
    put8(out, QXKV2File::kMetadataMark);
    const std::vector<uint8_t> block = metadataBlock(image.metadata);
    out.insert(out.end(), block.begin(), block.end());
  }
  put8(out, QXKV2File::kMarker);
  put8(out, QXKV2File::kTrailerMark);
  where.fileSize = offset();
  return out;
}

void saveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One test at the end covers a failed open as well as a failed write, since both leave the
  // stream in a failed state.
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace kv2test
