// Prepared line resampling: the column positions of an enlargement or the
// steps of a reduction, worked out once for every line of an image that is
// brought from S to D pixels, so that each line is a gather and a blend or
// a run of sums.  The results are those of the one-shot enlargers and
// reducers bit for bit; the smooth drivers use it, the exports do not.
//
//   LinePlan / LinePlanBytes / PrepareLinePlan
//   ResampleLinePlannedBytes / Words / Float: one line with a prepared plan
#ifndef KEPXFM_LINES_LINE_PLAN_H
#define KEPXFM_LINES_LINE_PLAN_H

#include <cstddef>
#include <cstdint>

namespace kep {

// One destination pixel of a reduction: the source pixels wholly inside it
// after the rest of the previous split pixel, the weight of the split pixel
// that closes it (1/255 of a pixel), the weight total it is divided by and
// that total's reciprocal, which turns the division into a product and a
// one-step correction (ExactQuotient).
struct ReduceStep {
    uint32_t whole;
    uint32_t weight;
    uint32_t total;
    double inverse;
};

// floor(n / d) for n < 2^52 whose quotient is below 2^32, with inverse the
// double nearest 1 / d.  The product n * inverse is within a relative 2^-51
// of n / d, so for such quotients its truncation is off by at most one
// either way, and the remainder n - q * d says which way: the correction
// makes the result exact, and a product plus two comparisons costs less
// than a division.
inline uint32_t ExactQuotient(int64_t n, int64_t d, double inverse) {
    int64_t q = static_cast<int64_t>(static_cast<double>(n) * inverse);
    const int64_t rest = n - q * d;
    q += (rest >= d) - (rest < 0);
    return static_cast<uint32_t>(q);
}

// Sixteen destination pixels of an 8-bit enlargement from one window of 17
// source pixels: pixel t blends window[order[t]] and window[order[t] + 1]
// with weight weights[t] = 2·frac, the form a signed high-half product
// takes it in (EnlargeBlocks in kernels/enlarge/bytes_ssse3.cpp).
constexpr uint32_t kEnlargeBlockPixels = 16;  // destination pixels a block
struct EnlargeBlock {
    uint8_t order[16];
    int16_t weights[16];
    uint32_t base;  // the window's first source pixel
};

// Two blocks of sixteen destination bytes of a 3-byte enlargement, each
// byte a channel of its own, block h in half h of every field: byte k of a
// block blends window[offset_k] and window[offset_k + 3] of the 16 bytes
// from source byte base[h] with weight 2·frac; low and high are the
// shuffles that put offsets 0 ... 7 and 8 ... 15 into 16-bit lanes, and
// weightsLow and weightsHigh the weights of those lanes.  Kept in pairs so
// that a 32-byte step loads each field at once (kernels/enlarge/rgb_avx2.cpp).
struct RgbBlockPair {
    uint8_t low[32], high[32];
    int16_t weightsLow[16], weightsHigh[16];
    uint32_t base[2];
};

// Blocks of kByteBlockSamples destination samples of an 8-bit reduction
// of 1 or 3 channels, from its first sample on (kernels/reduce/byte_blocks.cpp):
// block b reads the 32 bytes of the line from base[b]; shuffles[64 b ...]
// pick each sample's split pixel and whole pixels from them, and the
// columns, one entry a sample of the blocks, hold the split weight, the
// total and the scale and multiplier of its 16-bit quotient.
constexpr uint32_t kByteBlockSamples = 8;
struct ByteBlocks {
    uint32_t count = 0;
    const uint32_t *base = nullptr;
    const int8_t *shuffles = nullptr;
    const uint16_t *weight = nullptr, *scale = nullptr, *multiplier = nullptr, *total = nullptr;
};

// Blocks of kBitBlockPixels destination pixels of a bilevel reduction read
// from the packed bits (kernels/reduce/bit_blocks.cpp): block b reads the
// 16 bytes of the line from base[b]; its record (BitBlockRow in
// kernels/reduce/bilevel.h) picks, for each pixel, the bytes and bits of
// its up to four source pixels and the weight each set one adds, and holds
// the 16-bit quotient's columns.
constexpr uint32_t kBitBlockPixels = 8;
struct BitBlocks {
    uint32_t count = 0;
    const uint32_t *base = nullptr;
    const uint8_t *records = nullptr;
};

// Blocks of kWordBlockSamples destination samples of a 16-bit reduction
// from its first sample on (kernels/reduce/word_blocks.cpp): block b reads the 16
// samples of the line from base[b]; its shuffles pick each sample's split
// pixel and whole pixels from them, and the columns, one entry a sample of
// the blocks, hold the split weight (also times 257), the total and the
// float ratio of its quotient (WordBlockRatio).  An even count.
constexpr uint32_t kWordBlockSamples = 4;
constexpr uint32_t kWordBlockMostTotal = 4 * 255;
struct WordBlocks {
    uint32_t count = 0;
    const uint32_t *base = nullptr;
    const int8_t *shuffles = nullptr;
    const uint32_t *weight = nullptr, *weight257 = nullptr, *total = nullptr;
    const float *ratio = nullptr;
};

// The pixel layouts a plan serves; a plan holds the tables of its own
// layout only.  kEvery holds those of all, for tests that run one plan
// through several layouts.
enum class LineLayout : uint8_t { kEvery, kBilevel, kGray8, kRgb, kQuad, kGray16, kFloat };
const char *LineLayoutName(LineLayout layout);

struct LinePlan;
// A whole line of a plan's layout, as the rows of the kernel tables
// (kernels/) give it.
using BytesLineRoutine = void (*)(const LinePlan &plan, uint8_t *destination, const uint8_t *source);
using WordsLineRoutine = void (*)(const LinePlan &plan, uint16_t *destination, const uint16_t *source);
using FloatLineRoutine = void (*)(const LinePlan &plan, float *destination, const float *source);
// A packed bilevel line from bit `skip` (0 ... 7) of its first byte, with
// the caller's scratch line (ResampleSourceLine's) to unpack or align it in.
using BitsLineRoutine = void (*)(const LinePlan &plan, uint8_t *destination, const uint8_t *source,
                                 int32_t skip, uint8_t *scratch);

// S < D: positions[i] = idx·256 + frac of destination pixels 0 ... D - 2
// (S > 1), and blocks[c] for destination pixels 16c ... 16c + 15 while their
// windows lie inside the line.  S > D: steps[k] for k = 0 ... D - 1.
// Neither for S = D or S = 1.
//
// Reductions whose destination pixels take at most 255 whole pixels also
// get the split pixels' places and the steps' weights and totals as columns
// (splitAt, splitWeight, total, inverse, partScale, averageScale: D entries each) and a line of
// running sums (prefix, S + 1 entries), with which 8-bit lines are reduced
// from differences of running sums (kernels/reduce/sums_sse2.cpp).
struct LinePlan {
    int32_t D = 0, S = 0;
    LineLayout layout = LineLayout::kEvery;
    // The forms chosen when the plan was made (kernels/): null where the
    // plan's layout does not use them or the plan has no steps.
    BytesLineRoutine reduceGray = nullptr, reduceRgb = nullptr, reduceQuad = nullptr;
    BytesLineRoutine enlargeGray = nullptr, enlargeRgb = nullptr, enlargeQuad = nullptr;
    WordsLineRoutine reduceWords = nullptr, enlargeWords = nullptr;
    BitsLineRoutine reduceBits = nullptr;
    FloatLineRoutine reduceFloat = nullptr, enlargeFloat = nullptr;
    const uint32_t *positions = nullptr;
    const ReduceStep *steps = nullptr;
    uint32_t fewestWhole = 0, mostWhole = 0;  // over the steps
    const EnlargeBlock *blocks = nullptr;
    uint32_t blockCount = 0;
    const RgbBlockPair *rgbEnlarge = nullptr;  // 3-byte lines, from destination byte 0 on
    uint32_t rgbEnlargeCount = 0;              // blocks (not pairs)
    const uint32_t *splitAt = nullptr;
    const int32_t *splitWeight = nullptr;
    const float *total = nullptr, *inverse = nullptr;
    // The doubles nearest weight / 255 and 255 / total, D entries each: the
    // factors that the float reductions' quotients are formed by
    // (kernels/reduce/float_blocks_avx2.cpp).
    const double *partScale = nullptr, *averageScale = nullptr;
    uint16_t *prefix = nullptr;        // working line, rewritten by every line reduced
    uint32_t *wordPrefix = nullptr;    // the same for 16-bit lines
    ByteBlocks grayBlocks, rgbBlocks;  // 1 and 3 channels; none for other plans
    BitBlocks bitBlocks;               // packed bilevel lines; none for other plans
    WordBlocks wordBlocks;             // 16-bit lines; none for other plans
    // The float rounds of kernels/reduce/float_blocks_avx2.cpp: floatRoundCount rounds of
    // kFloatRoundEntries entries (none where the steps do not allow them).
    const int32_t *floatRounds = nullptr;
    uint32_t floatRoundCount = 0;
};

// Bytes of memory a plan of these counts (1 ... 65,535) needs; 0 when the
// one-shot routines do as well (equal counts, a single source pixel).
size_t LinePlanBytes(int32_t D, int32_t S, LineLayout layout = LineLayout::kEvery);

// Fills `memory` (LinePlanBytes(D, S, layout) bytes, aligned for doubles)
// with the plan of lines of S pixels brought to D, and chooses its forms
// for the processor level in use (KEP_DEBUG_KERNELS=1 names them).
void PrepareLinePlan(LinePlan *plan, void *memory, int32_t D, int32_t S,
                     LineLayout layout = LineLayout::kEvery);

// True when the plan holds a table: the routines below may be used.
inline bool PlanReady(const LinePlan &plan) { return plan.positions || plan.steps; }

// One line of plan.S pixels to plan.D pixels, like the one-shot routine of
// the layout (channels: 1, 3 or 4 bytes for the 8-bit forms).  A plan is
// used by one line at a time (its running sums are working memory).
void ResampleLinePlannedBytes(const LinePlan &plan, uint8_t *destination, const uint8_t *source,
                              int32_t channels);
void ResampleLinePlannedWords(const LinePlan &plan, uint16_t *destination, const uint16_t *source);
void ResampleLinePlannedFloat(const LinePlan &plan, float *destination, const float *source);

// The capacity (in pairs) and making of the 3-byte enlargement blocks of
// a plan's positions; the making returns the count of blocks.  The forms
// that use the blocks are rows of kernels/enlarge/bytes.h.
size_t RgbBlockCapacity(int32_t D);
uint32_t PrepareRgbBlocks(RgbBlockPair *pairs, const uint32_t *positions, int32_t D, int32_t S);
// The float rounds of an 8-pixel float reduction (kernels/reduce/float_blocks_avx2.cpp;
// the forms are rows of kernels/reduce/float.h): memory of the rounds of D
// pixels, and their making for a plan with the columns (none where its
// steps do not allow them).
constexpr uint32_t kFloatRoundEntries = 32;
size_t FloatRoundsBytes(int32_t D);
void PrepareFloatRounds(LinePlan *plan, int32_t *memory);

// Memory of the blocks of D pixels of `channels` samples, and their making
// for a plan with the columns (none where its steps do not allow them).
size_t ByteBlocksBytes(int32_t D, int32_t channels);
void PrepareByteBlocks(ByteBlocks *blocks, const LinePlan &plan, int32_t channels, uint8_t *memory);

// The bit blocks of a bilevel reduction's plan (the forms that use them are
// rows of kernels/reduce/bilevel.h): their memory for D pixels, and their
// making for a plan with the columns (none where its steps do not allow
// them).
size_t BitBlocksBytes(int32_t D);
void PrepareBitBlocks(BitBlocks *blocks, const LinePlan &plan, uint8_t *memory);

// The word blocks of a 16-bit reduction (kernels/reduce/word_blocks.cpp;
// the forms that use them are rows of kernels/reduce/words.h).
// WordBlockQuotient is the blocks' quotient floor(255 sum / total) for a
// sum of at most 257 x total, from the float ratio WordBlockRatio(total),
// total in 1 ... kWordBlockMostTotal; open to the tests, which check it
// for every such total and sum.
size_t WordBlocksBytes(int32_t D);
void PrepareWordBlocks(WordBlocks *blocks, const LinePlan &plan, uint8_t *memory);
float WordBlockRatio(uint32_t total);
uint32_t WordBlockQuotient(uint32_t sum, uint32_t total, float ratio);

}  // namespace kep

#endif
