/*
 * Turns the stored segments of one code-block into signed coefficients, one bit-plane per segment.
 * reset() sets the geometry, collectSegments() fills a table from the source, and decodeInto()
 * zeroes the decoded rectangle and runs decodeBand() for the bands the table covers. During the
 * passes the output holds sign and magnitude, with the sign in bit 31; finalise() turns that into
 * two's complement at the end. The bands share one flag plane and one arithmetic decoder, so
 * decodeBand() clears flags and contexts before its first pass.
 */
#include "raster/kv3/QXKV3CodeBlockDecoder.h"

#include <algorithm>

namespace {

using namespace QXKV3Flags;

// A sample has become significant: tell its neighbours. Direct neighbours
// learn significance and, for a non-negative sample, its sign; diagonal ones
// significance only, and only in arithmetic-coded passes.
template <bool kDiagonals>
inline void markSignificant(uint32_t* fp, ptrdiff_t stride, bool negative) {
  fp[0] |= kSignificant;
  if (negative) {
    // The bits are named from the receiver's side: the sample to the right finds this one in its
    // west.
    fp[1] |= kSigW;
    fp[-1] |= kSigE;
    fp[-stride] |= kSigS;
    fp[stride] |= kSigN;
  } else {
    fp[1] |= kSigW | kPosW;
    fp[-1] |= kSigE | kPosE;
    fp[-stride] |= kSigS | kPosS;
    fp[stride] |= kSigN | kPosN;
  }
  // Settled at compile time, so the raw pass pays no test per sample. A later arithmetic pass of
  // the same band sees flags without the diagonal marks of samples found in a raw pass.
  if constexpr (kDiagonals) {
    fp[stride + 1] |= kSigNW;
    fp[stride - 1] |= kSigNE;
    fp[-stride + 1] |= kSigSW;
    fp[-stride - 1] |= kSigSE;
  }
}

inline void orInto(int32_t* p, uint32_t bits) { *p = static_cast<int32_t>(static_cast<uint32_t>(*p) | bits); }

// Bits of a raw segment, most significant first; 0 past its end.
class RawBits {
 public:
  RawBits(const uint8_t* data, uint64_t length) : p_(data), end_(data + length) {}
  uint32_t next() {
    // An empty mask means the current byte is used up, which is also the starting state. A byte
    // 0xA0 yields 1, 0, 1 and then five zeros before the next fetch.
    if (mask_ == 0) {
      byte_ = p_ != end_ ? *p_++ : 0;
      mask_ = 0x80;
    }
    const uint32_t b = (byte_ & mask_) != 0 ? 1u : 0u;
    mask_ >>= 1;
    return b;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  uint32_t byte_ = 0;
  uint32_t mask_ = 0;
};

}  // namespace

QXKV3CodeBlockDecoder::QXKV3CodeBlockDecoder(uint8_t subband, uint32_t position, uint16_t width, uint16_t height,
                                             const QXRect& decoded, uint16_t bands) {
  reset(subband, position, width, height, decoded, bands);
}

void QXKV3CodeBlockDecoder::reset(uint8_t subband, uint32_t position, uint16_t width, uint16_t height,
                                  const QXRect& decoded, uint16_t bands) {
  subband_ = subband;
  position_ = position;
  width_ = width;
  height_ = height;
  bands_ = bands;
  // Corners are inclusive: a block of 64 by 32 samples is {0, 0, 63, 31}.
  const QXRect block{0, 0, static_cast<int32_t>(width) - 1, static_cast<int32_t>(height) - 1};
  decoded_ = decoded;
  if (decoded_.width() > 0 && decoded_.height() > 0) decoded_ = decoded_.intersect(block);
  // Every empty case takes this one form, which shrinks the flag plane to its border and makes
  // decodeInto() return at once.
  if (decoded_.width() <= 0 || decoded_.height() <= 0) decoded_ = QXRect{1, 1, 0, 0};
  zeroCoding_ = &QXKV3ContextTables::zeroCoding(QXKV3ContextTables::kindOf(subband));
  // The flag plane covers the block up to the decoded rectangle's far
  // corner (no sample beyond it is visited or becomes significant), so that
  // its size follows what is decoded rather than the nominal block size.
  const size_t cols = empty() ? 0 : static_cast<size_t>(decoded_.x1) + 1;
  rows_ = empty() ? 0 : static_cast<size_t>(decoded_.y1) + 1;
  // With a far corner at (63, 31) a row takes 68 words and the plane 68 * 36 = 2448.
  stride_ = cols + 4;
  const size_t words = stride_ * (rows_ + 4);
  // A smaller block uses the front part of the plane. Words left from earlier blocks do no harm,
  // as decodeBand() clears the part in use.
  if (flags_.size() < words) flags_.resize(words);
}

int32_t QXKV3CodeBlockDecoder::collectSegments(QXKV3BlockSource& source, QXKV3SegmentTable& table) const {
  table.reset(bands_);
  for (uint16_t b = 0; b < bands_; ++b) {
    QXKV3SubblockId id;
    id.position = position_;
    id.band = b;
    id.subband = subband_;
    int first = -1;
    int last = -1;
    // Segment 0 would be the sign plane: it is never decoded, so it is not
    // fetched either, and a stored one cannot cut the probe short.
    for (int k = 1; k < QXKV3SegmentList::kCapacity; ++k) {
      id.part = static_cast<uint8_t>(k);
      bool found = false;
      const int32_t status = source.exists(id, found);
      if (status != 0) return status;
      if (found) {
        if (first < 0) first = k;
        last = k;
      } else if (first >= 0) {
        // The first gap after a stored segment ends the probe: with 3, 4, 5 and 8 stored, 3 to 5
        // are read and 8 is ignored. Missing segments before the first one are merely skipped.
        break;
      }
    }
    if (first < 0) continue;
    QXKV3SegmentList& list = table.list(b);
    for (int k = first; k <= last; ++k) {
      id.part = static_cast<uint8_t>(k);
      QXKV3SubblockSlot slot;
      const int32_t status = source.read(id, slot);
      if (status != 0) {
        slot.clear();
        return status;
      }
      list.append(static_cast<uint8_t>(k), slot, true);
      slot.clear();
    }
  }
  return 0;
}

void QXKV3CodeBlockDecoder::decodeInto(const QXKV3SegmentTable& table, int32_t* const* bands, ptrdiff_t elementStride,
                                       ptrdiff_t rowStride) {
  if (empty()) return;
  // The table may cover fewer bands than the decoder; the remaining ones are left at zero.
  const uint16_t count = std::min(bands_, table.bandCount());
  for (uint16_t b = 0; b < bands_; ++b) {
    int32_t* out = bands[b];
    // The passes OR bits into the output, so old contents would end up in the coefficients if they
    // were not zeroed here.
    for (int32_t y = decoded_.y0; y <= decoded_.y1; ++y) {
      int32_t* p = out + y * rowStride + decoded_.x0 * elementStride;
      for (int32_t x = decoded_.x0; x <= decoded_.x1; ++x, p += elementStride) *p = 0;
    }
    if (b < count) decodeBand(table.list(b), out, elementStride, rowStride);
  }
}

void QXKV3CodeBlockDecoder::decodeBand(const QXKV3SegmentList& list, int32_t* out, ptrdiff_t es, ptrdiff_t rs) {
  const int8_t first = list.firstSegment();
  const int8_t last = list.lastPresent();
  if (first < 0 || last < first) return;
  std::fill(flags_.begin(), flags_.begin() + static_cast<ptrdiff_t>(stride_ * (rows_ + 4)), 0u);
  mq_.resetContexts();
  // Segment 0 would set the sign bit: decoding starts at segment 1.
  for (int k = std::max<int>(first, 1); k <= last; ++k) {
    const QXKV3SubblockSlot& slot = list.slot(static_cast<uint8_t>(k));
    // A slot that is not loaded stops the passes, but finalise() still has to run, as the samples
    // decoded so far are in sign and magnitude form.
    if (!slot.loaded()) break;
    // Segment 1 sets bit 30 and segment 31 sets bit 0, which leaves bit 31 free for the sign.
    const uint32_t bit = 1u << (31 - k);
    if (slot.raw()) {
      passRaw(slot, bit, out, es, rs);
    } else {
      passMQ(slot, bit, out, es, rs);
    }
  }
  finalise(first, last, out, es, rs);
}

void QXKV3CodeBlockDecoder::passMQ(const QXKV3SubblockSlot& slot, uint32_t bit, int32_t* out, ptrdiff_t es,
                                   ptrdiff_t rs) {
  // The coder's registers live in a local for the pass, apart from the
  // contexts, so that they stay in registers.
  mq_.initDecoder(slot.data, slot.data != nullptr ? slot.length : 0);
  QXKV3MQDecoder::Coder mq = mq_.coder();
  QXKV3MQDecoder::Context* const cx = mq_.contexts();
  const uint8_t* zc = zeroCoding_->data();
  const uint8_t* sc = QXKV3ContextTables::kSignContext.data();
  const uint8_t* sx = QXKV3ContextTables::kSignXor.data();
  const uint8_t* rc = QXKV3ContextTables::kRefinement.data();
  const ptrdiff_t stride = static_cast<ptrdiff_t>(stride_);
  const int32_t n = decoded_.x1 - decoded_.x0 + 1;
  for (int32_t y = decoded_.y0; y <= decoded_.y1; ++y) {
    int32_t* cp = out + y * rs + decoded_.x0 * es;
    // The 2 added to row and column skips the border, so marking the neighbours of an edge sample
    // stays inside the plane.
    uint32_t* fp = flags_.data() + (y + 2) * stride + decoded_.x0 + 2;
    uint32_t* const rowEnd = fp + n;
    for (; fp != rowEnd; ++fp, cp += es) {
      // Read at the moment of the visit: marks made earlier in this same pass, by the samples to
      // the left and above, already count in the contexts.
      const uint32_t f = *fp;
      if ((f & kSignificant) == 0) {
        if (mq.decode(cx[zc[f & 0xFF]]) != 0) {
          const uint32_t si = (f >> 4) & 0xFF;
          // The coded bit says whether the sign differs from the one the neighbours predict; the
          // XOR table supplies that prediction.
          const bool negative = (mq.decode(cx[sc[si]]) ^ sx[si]) != 0;
          orInto(cp, bit | (negative ? 0x80000000u : 0u));
          // The sample itself is not marked as refined, so its first refinement comes with the
          // next segment.
          markSignificant<true>(fp, stride, negative);
        }
      } else {
        // The first refinement of a sample picks its context from the neighbours; later ones share
        // context 16.
        const unsigned r = (f & kRefined) != 0 ? 16u : rc[f & 0xFF];
        *fp = f | kRefined;
        if (mq.decode(cx[r]) != 0) orInto(cp, bit);
      }
    }
  }
  mq_.setCoder(mq);
}

// Same scan and same flag updates as passMQ(), but each decision is one plain bit of the segment,
// so no context is looked up.
void QXKV3CodeBlockDecoder::passRaw(const QXKV3SubblockSlot& slot, uint32_t bit, int32_t* out, ptrdiff_t es,
                                    ptrdiff_t rs) {
  RawBits bits(slot.data, slot.data != nullptr ? slot.length : 0);
  const uint8_t* sx = QXKV3ContextTables::kSignXor.data();
  const ptrdiff_t stride = static_cast<ptrdiff_t>(stride_);
  for (int32_t y = decoded_.y0; y <= decoded_.y1; ++y) {
    int32_t* cp = out + y * rs + decoded_.x0 * es;
    uint32_t* fp = flags_.data() + (y + 2) * stride + decoded_.x0 + 2;
    for (int32_t x = decoded_.x0; x <= decoded_.x1; ++x, ++fp, cp += es) {
      const uint32_t f = *fp;
      if ((f & kSignificant) == 0) {
        if (bits.next() != 0) {
          // The raw sign bit is also relative to the neighbours' prediction, which is why the
          // direct neighbours' flags must be kept up to date here too.
          const bool negative = (bits.next() ^ sx[(f >> 4) & 0xFF]) != 0;
          orInto(cp, bit | (negative ? 0x80000000u : 0u));
          markSignificant<false>(fp, stride, negative);
        }
      } else {
        *fp = f | kRefined;
        if (bits.next() != 0) orInto(cp, bit);
      }
    }
  }
}

void QXKV3CodeBlockDecoder::finalise(int8_t first, int8_t last, int32_t* out, ptrdiff_t es, ptrdiff_t rs) const {
  // Reconstruction of the planes not stored: half a step of the lowest one,
  // a step's half less one at even positions of the block.
  const bool offset = last >= first && last != 31;
  // If segment 28 is the last, its plane is bit 3 and r is 4: odd positions gain 4, even ones 3.
  const uint32_t r = offset ? 1u << (30 - last) : 0u;
  for (int32_t y = decoded_.y0; y <= decoded_.y1; ++y) {
    int32_t* cp = out + y * rs + decoded_.x0 * es;
    for (int32_t x = decoded_.x0; x <= decoded_.x1; ++x, cp += es) {
      uint32_t v = static_cast<uint32_t>(*cp);
      uint32_t m = v & 0x7FFFFFFFu;
      // Samples that never became significant stay exactly zero and get no offset.
      if (m == 0) {
        *cp = 0;
        continue;
      }
      // The parity counts from the block's origin, so decoding a part of the block gives the same
      // values as decoding all of it. The amount added lies below the lowest decoded bit, so m
      // stays under 2^31 and can be negated.
      if (offset) m += ((static_cast<uint32_t>(y) * width_ + static_cast<uint32_t>(x)) & 1u) != 0 ? r : r - 1;
      *cp = (v & 0x80000000u) != 0 ? -static_cast<int32_t>(m) : static_cast<int32_t>(m);
    }
  }
}
