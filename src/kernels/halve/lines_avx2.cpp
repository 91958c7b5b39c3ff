// The halving forms that take AVX2: 8-bit pixels 32 at a time and 16-bit
// pixels 16 at a time, as the SSE2 forms take them in 16 and 8, and float
// pixels eight at a time.  The packs and in-lane shuffles work within
// 128-bit halves, so the halves' results are put back in order by one
// permutation.  What is left at a line's end goes to the SSE2 form.
//
//   HalveGray8Avx2 / HalveGray16Avx2
//   QuickValues8 / TruncatedMeans8 / HalveFloatAvx2

#include "kernels/halve/float_steps.h"
#include "kernels/halve/lines.h"

#if defined(KEP_X86_DISPATCH) && defined(__SSE2__)
#include <immintrin.h>

namespace kep {

__attribute__((target("avx2"))) void HalveGray8Avx2(uint8_t *out, const uint8_t *top, const uint8_t *bottom,
                                                    size_t pixels) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    size_t done = 0;
    for (; done + 32 <= pixels; done += 32) {
        __m256i half[2][2];
        const uint8_t *lines[2] = {top + 2 * done, bottom + 2 * done};
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 2; ++i) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lines[l] + 32 * i));
                half[l][i] =
                    _mm256_srli_epi16(_mm256_add_epi16(_mm256_and_si256(v, low), _mm256_srli_epi16(v, 8)), 1);
            }
        const __m256i first = _mm256_srli_epi16(_mm256_add_epi16(half[0][0], half[1][0]), 1);
        const __m256i second = _mm256_srli_epi16(_mm256_add_epi16(half[0][1], half[1][1]), 1);
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done), packed);
    }
    HalveGray8Sse2(out + done, top + 2 * done, bottom + 2 * done, pixels - done);
}

__attribute__((target("avx2"))) void HalveGray16Avx2(uint8_t *outBytes, const uint8_t *topBytes,
                                                     const uint8_t *bottomBytes, size_t pixels) {
    uint16_t *out = reinterpret_cast<uint16_t *>(outBytes);
    const uint16_t *top = reinterpret_cast<const uint16_t *>(topBytes);
    const uint16_t *bottom = reinterpret_cast<const uint16_t *>(bottomBytes);
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    size_t done = 0;
    for (; done + 16 <= pixels; done += 16) {
        __m256i half[2][2];
        const uint16_t *lines[2] = {top + 2 * done, bottom + 2 * done};
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 2; ++i) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lines[l] + 16 * i));
                half[l][i] = _mm256_srli_epi32(
                    _mm256_add_epi32(_mm256_and_si256(v, low), _mm256_srli_epi32(v, 16)), 1);
            }
        const __m256i first = _mm256_srli_epi32(_mm256_add_epi32(half[0][0], half[1][0]), 1);
        const __m256i second = _mm256_srli_epi32(_mm256_add_epi32(half[0][1], half[1][1]), 1);
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done), packed);
    }
    HalveGray16Sse2(reinterpret_cast<uint8_t *>(out + done),
                    reinterpret_cast<const uint8_t *>(top + 2 * done),
                    reinterpret_cast<const uint8_t *>(bottom + 2 * done), pixels - done);
}

namespace {

// The short form eight pixels at a time: the values come out in the order
// 0 1 4 5 2 3 6 7 (in pairs).
__attribute__((target("avx2"))) inline __m256i QuickValues8(const float *line) {
    const __m256 a = _mm256_loadu_ps(line), b = _mm256_loadu_ps(line + 8);
    const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(even, odd), _mm256_set1_ps(0.5f)));
}

__attribute__((target("avx2"))) inline __m256i TruncatedMeans8(__m256i a, __m256i b) {
    const __m256i x = _mm256_xor_si256(a, b);
    const __m256i floor = _mm256_add_epi32(_mm256_and_si256(a, b), _mm256_srai_epi32(x, 1));
    return _mm256_add_epi32(floor, _mm256_and_si256(x, _mm256_srli_epi32(floor, 31)));
}

}  // namespace

__attribute__((target("avx2"))) void HalveFloatAvx2(uint8_t *outBytes, const uint8_t *topBytes,
                                                    const uint8_t *bottomBytes, size_t pixels) {
    float *out = reinterpret_cast<float *>(outBytes);
    const float *top = reinterpret_cast<const float *>(topBytes);
    const float *bottom = reinterpret_cast<const float *>(bottomBytes);
    halve::FloatRests rests;
    const __m256i outside = _mm256_set1_epi32(INT32_MIN);
    size_t done = 0;
    for (; done + 8 <= pixels; done += 8) {
        _mm_prefetch(reinterpret_cast<const char *>(top + 2 * done + 256), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(bottom + 2 * done + 256), _MM_HINT_T0);
        const __m256i a = QuickValues8(top + 2 * done);
        const __m256i b = QuickValues8(bottom + 2 * done);
        const __m256i strays =
            _mm256_or_si256(_mm256_cmpeq_epi32(a, outside), _mm256_cmpeq_epi32(b, outside));
        if (rests.zero && _mm256_testz_si256(strays, strays)) {
            const __m256 values = _mm256_cvtepi32_ps(TruncatedMeans8(a, b));
            const __m256d ordered = _mm256_permute4x64_pd(_mm256_castps_pd(values), _MM_SHUFFLE(3, 1, 2, 0));
            // Aligned destinations are written past the caches: the line
            // is not read back here, and its old contents need not be
            // fetched first.
            if ((reinterpret_cast<uintptr_t>(out + done) & 31) == 0)
                _mm256_stream_ps(out + done, _mm256_castpd_ps(ordered));
            else _mm256_storeu_ps(out + done, _mm256_castpd_ps(ordered));
            continue;
        }
        halve::HalveFourFloats(out + done, top + 2 * done, bottom + 2 * done, &rests);
        halve::HalveFourFloats(out + done + 4, top + 2 * done + 8, bottom + 2 * done + 8, &rests);
    }
    for (; done + 4 <= pixels; done += 4)
        halve::HalveFourFloats(out + done, top + 2 * done, bottom + 2 * done, &rests);
    halve::FinishFloats(out, top, bottom, done, pixels, rests);
    _mm_sfence();
}

}  // namespace kep

#endif
