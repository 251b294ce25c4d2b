#include "Crc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORNIC_CRC32_CLMUL 1
#endif

namespace {

uint32_t tableCrc(uint32_t crc, const unsigned char* data, size_t bytes) {
    while (bytes > 0) {
        const auto chunk = uInt(std::min<size_t>(bytes, 1u << 30));
        crc = uint32_t(::crc32(crc, data, chunk));
        data += chunk;
        bytes -= chunk;
    }
    return crc;
}

#ifdef VORNIC_CRC32_CLMUL

__m128i load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// 128 bits folded forward over the distance the keys stand for, onto the next 128.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i value, __m128i keys,
                                                             __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(value, keys, 0x00);
    const __m128i high = _mm_clmulepi64_si128(value, keys, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Folding with carry-less multiplication as in "Fast CRC Computation for Generic Polynomials
// Using PCLMULQDQ Instruction" (Gopal, Ozturk et al., Intel, 2009), with the constants of the
// bit-reflected CRC-32 given there. The state is the inverted CRC; bytes is at least 64 and a
// multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t
foldedCrc(uint32_t state, const unsigned char* data, size_t bytes) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(int(state)));
    __m128i x2 = load(data + 16), x3 = load(data + 32), x4 = load(data + 48);
    data += 64;
    bytes -= 64;
    for (; bytes >= 64; data += 64, bytes -= 64) {
        x1 = fold(x1, k1k2, load(data));
        x2 = fold(x2, k1k2, load(data + 16));
        x3 = fold(x3, k1k2, load(data + 32));
        x4 = fold(x4, k1k2, load(data + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; bytes >= 16; data += 16, bytes -= 16)
        x1 = fold(x1, k3k4, load(data));

    // 128 bits to 64, then the Barrett reduction to 32.
    const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k5k0, 0x00), x2);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), poly, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask), poly, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, x2), 1));
}

bool canFold() {
    static const bool supported =
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}

#endif

} // namespace

uint32_t Crc32::update(uint32_t crc, const void* data, size_t bytes) {
    const auto* in = static_cast<const unsigned char*>(data);
#ifdef VORNIC_CRC32_CLMUL
    if (bytes >= 64 && canFold()) {
        const size_t folded = bytes & ~size_t(15);
        crc = ~foldedCrc(~crc, in, folded);
        in += folded;
        bytes -= folded;
    }
#endif
    return tableCrc(crc, in, bytes);
}
