#include "raster/kv2/QXKV2EntropyDecoder.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2File.h"

namespace {

// Bit reader over one code-block's bytes. Bytes are loaded only when a bit is
// needed, so a decode that stops reads nothing beyond what it used. A data
// byte FF carries a stuffed 00 after it; FF followed by anything else (or by
// nothing) is a marker: the data have ended.
class BitReader {
 public:
  BitReader(const uint8_t* data, uint32_t size, uint32_t pos, uint32_t byte, uint32_t bit)
      : data_(data), size_(size), pos_(pos), byte_(byte), bit_(bit) {}

  uint32_t bit() {
    if (bit_ == 8) load();
    return (byte_ >> (7 - bit_++)) & 1;
  }

  uint32_t bits(uint32_t count) {
    uint32_t v = 0;
    uint32_t ahead;
    while (count >= 8 && peek8(ahead)) {
      skip(8);
      v = (v << 8) | ahead;
      count -= 8;
    }
    for (uint32_t i = 0; i < count; ++i) v = (v << 1) | bit();
    return v;
  }

  // The next 8 bits without taking them; false when fewer than 8 remain
  // before a marker or the end (the caller then goes bit by bit). Loads the
  // next byte when the current one is used up: at least one more bit is
  // needed whenever this is asked.
  bool peek8(uint32_t& out) {
    if (bit_ == 8) load();
    uint32_t window = byte_ << 8;
    if (bit_ > 0) {
      if (pos_ >= size_) return false;
      const uint8_t next = data_[pos_];
      if (next == QXKV2File::kMarker && (pos_ + 1 >= size_ || data_[pos_ + 1] != 0)) return false;
      window |= next;
    }
    out = (window >> (8 - bit_)) & 0xFF;
    return true;
  }

  // Takes n bits (at most 8) that peek8 has shown.
  void skip(uint32_t n) {
    bit_ += n;
    if (bit_ > 8) {
      const uint32_t over = bit_ - 8;
      load();
      bit_ = over;
    }
  }

  QXKV2DecodeState state(uint32_t position) const { return {pos_, byte_, bit_, position}; }

 private:
  void load() {
    if (pos_ >= size_) throw QXUtilException(QXError::kKV2SymbolsExhausted);
    const uint8_t b = data_[pos_];
    if (b == QXKV2File::kMarker) {
      if (pos_ + 1 >= size_ || data_[pos_ + 1] != 0) throw QXUtilException(QXError::kKV2SymbolsExhausted);
      pos_ += 2;
    } else {
      pos_ += 1;
    }
    byte_ = b;
    bit_ = 0;
  }

  const uint8_t* data_;
  uint32_t size_;
  uint32_t pos_;
  uint32_t byte_;
  uint32_t bit_;
};

uint32_t decodeSymbol(const QXKV2HuffmanTable& table, BitReader& reader) {
  const uint16_t* zero = table.children(0);
  const uint16_t* one = table.children(1);
  uint32_t node = 0;
  uint32_t ahead;
  if (reader.peek8(ahead)) {
    // Codes of up to 8 bits in one step; longer ones go on from the node
    // the first 8 bits reach.
    const uint32_t entry = table.lookaheadEntry(ahead);
    reader.skip(table.lookaheadBits(ahead));
    if (entry >= QXKV2HuffmanTable::kLeaf) {
      if (entry >= 2 * QXKV2HuffmanTable::kLeaf) throw QXUtilException(QXError::kKV2InvalidCode);
      return entry - QXKV2HuffmanTable::kLeaf;
    }
    node = entry;
  }
  for (;;) {
    const uint32_t entry = reader.bit() ? one[node] : zero[node];
    if (entry < QXKV2HuffmanTable::kLeaf) {
      node = entry;
      continue;
    }
    if (entry >= 2 * QXKV2HuffmanTable::kLeaf) throw QXUtilException(QXError::kKV2InvalidCode);
    return entry - QXKV2HuffmanTable::kLeaf;
  }
}

}  // namespace

std::optional<QXKV2DecodeState> decodeKV2CodeBlock(const QXKV2HuffmanTable& table, std::span<const uint8_t> bytes,
                                                   int32_t* out, int32_t cx0, int32_t cy0, int32_t cx1, int32_t cy1,
                                                   int32_t rx0, int32_t ry0, int32_t rx1, int32_t ry1,
                                                   const QXKV2DecodeState* state) {
  if (cx1 < cx0 || cy1 < cy0 || rx0 < cx0 || ry0 < cy0 || rx1 > cx1 || ry1 > cy1 || rx1 < rx0 || ry1 < ry0)
    throw QXUtilException(QXError::kKV2BlockGeometry);
  const uint64_t width = static_cast<uint64_t>(static_cast<int64_t>(cx1) - cx0 + 1);
  const uint64_t height = static_cast<uint64_t>(static_cast<int64_t>(cy1) - cy0 + 1);
  if (width * height > UINT32_MAX) throw QXUtilException(QXError::kKV2BlockGeometry);
  // The fetch is bounded by 32-bit file offsets, so its size fits too.
  const uint32_t size = bytes.size() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes.size());
  const uint8_t* data = bytes.data();

  uint32_t pos = 2;
  uint32_t byte = 0;
  uint32_t bit = 8;
  uint64_t position = 0;
  if (state) {
    pos = state->consumed;
    byte = state->currentByte;
    bit = state->bitIndex > 8 ? 8 : state->bitIndex;
    position = state->position;
  } else {
    if (size < 2 || data[0] != QXKV2File::kMarker || data[1] != QXKV2File::kCodeBlockMark)
      throw QXUtilException(QXError::kKV2CodeBlockMarker);
    if (size < 3) throw QXUtilException(QXError::kKV2SymbolsExhausted);
    if (data[2] == QXKV2File::kMarker && (size < 4 || data[3] != 0)) return std::nullopt;
  }
  BitReader reader(data, size, pos, byte, bit);

  // Wanted rectangle relative to the code-block; the position is kept as a
  // row and a column so that storing needs no division.
  const uint64_t wc0 = static_cast<uint64_t>(rx0 - cx0);
  const uint64_t wc1 = static_cast<uint64_t>(rx1 - cx0);
  const uint64_t wr0 = static_cast<uint64_t>(ry0 - cy0);
  const uint64_t wr1 = static_cast<uint64_t>(ry1 - cy0);
  const uint64_t outWidth = wc1 - wc0 + 1;
  uint64_t row = position / width;
  uint64_t col = position % width;
  // Whether the current row is wanted, and where its wanted columns land
  // (out + (row - wr0) x outWidth for column wc0), kept as the row changes.
  bool rowWanted = false;
  int32_t* rowOut = out;
  auto enterRow = [&] {
    rowWanted = row >= wr0 && row <= wr1;
    if (rowWanted) rowOut = out + (row - wr0) * outWidth;
  };
  enterRow();

  auto advance = [&](uint64_t n) {
    col += n;
    if (col >= width) {
      row += col / width;
      col %= width;
      enterRow();
    }
  };
  auto store = [&](int32_t value) {
    // One unsigned comparison: col - wc0 wraps above the span when col < wc0.
    if (rowWanted && col - wc0 <= wc1 - wc0) rowOut[col - wc0] = value;
    if (++col == width) {
      col = 0;
      ++row;
      enterRow();
    }
  };

  while (row < wr1 || (row == wr1 && col <= wc1)) {
    const uint32_t symbol = decodeSymbol(table, reader);
    if (symbol <= QXKV2Symbol::kMaxShortRun) {
      advance(symbol);
    } else if (symbol >= QXKV2Symbol::kFirstLiteral) {
      store(static_cast<int32_t>(symbol) - QXKV2Symbol::kLiteralBias);
    } else {
      switch (symbol) {
        case QXKV2Symbol::kPlus8:
          store(static_cast<int32_t>(reader.bits(8)));
          break;
        case QXKV2Symbol::kMinus8:
          store(-static_cast<int32_t>(reader.bits(8)));
          break;
        case QXKV2Symbol::kPlus16:
          store(static_cast<int16_t>(reader.bits(16)));
          break;
        case QXKV2Symbol::kMinus16:
          store(-static_cast<int32_t>(static_cast<int16_t>(reader.bits(16))));
          break;
        case QXKV2Symbol::kRun8:
          advance(reader.bits(8));
          break;
        default:  // kRun16
          advance(reader.bits(16));
          break;
      }
    }
  }
  // A run may carry the position past the code-block's end; keep it within
  // 32 bits (any position past the last sample means the same).
  uint64_t next = row * width + col;
  if (next > UINT32_MAX) next = UINT32_MAX;
  return reader.state(static_cast<uint32_t>(next));
}
