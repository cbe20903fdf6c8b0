/*
 * Computes SHA-256, SHA-512 and MD5 digests incrementally. Each class's update adds to a byte
 * count and passes data to buffered_update, which keeps a partial block in block_ and hands whole
 * blocks to that algorithm's block function. finish pads through pad, writes the state out as the
 * digest and resets the object for a new message. SHA-256 blocks use the processor's SHA
 * instructions when CPUID reports them and the process-wide ShaInstructionsAllowed flag is on, and
 * the portable rounds otherwise. SHA-512 and MD5 have only portable code, and hex_text renders any
 * digest as lowercase hex.
 */
#include "viewer/base/digest.h"

#include <atomic>
#include <cstring>

// The SHA instructions are reached through GCC's (and clang's) target
// attribute, so the rest of the program needs no special flags and runs on
// any x86-64; other processors and compilers take the portable path.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELVORA_SHA_INSTRUCTIONS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace kelvora {
namespace {

// n must be greater than 0 and smaller than the width, because a shift by the full width is
// undefined. Every call in this file passes a constant in that range.
std::uint32_t rotr32(std::uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }
std::uint32_t rotl32(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }
std::uint64_t rotr64(std::uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }

// Assembles a big-endian word whatever the host's byte order; the SHA digests read their message
// words this way, while MD5 uses load_le32.
std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::uint64_t load_be64(const std::uint8_t* p) {
  return (std::uint64_t{load_be32(p)} << 32) | load_be32(p + 4);
}

std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

void store_be32(std::uint8_t* p, std::uint32_t v) {
  // Writes the least significant byte to p[3] first, so the word lands in big-endian order.
  for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

void store_be64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

void store_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

// Feeds whole blocks to compress and keeps the rest for the next call.
template <std::size_t BLOCK, class Compress>
void buffered_update(std::uint8_t* block, std::size_t& used, const void* data, std::size_t size,
                     Compress compress) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // First tops up a partial block left by an earlier call. If the new data does not fill it,
  // nothing is compressed yet.
  if (used > 0) {
    // With BLOCK 64, used 60 and size 200: 4 bytes complete the block, which is compressed. Of the
    // remaining 196 bytes, three whole blocks (192 bytes) go straight from the caller's memory,
    // and 4 bytes are kept with used set to 4.
    const std::size_t take = size < BLOCK - used ? size : BLOCK - used;
    std::memcpy(block + used, p, take);
    used += take;
    p += take;
    size -= take;
    if (used < BLOCK) return;
    compress(block, 1);
    used = 0;
  }
  if (size >= BLOCK) {
    compress(p, size / BLOCK);
    p += size / BLOCK * BLOCK;
    size %= BLOCK;
  }
  if (size > 0) std::memcpy(block, p, size);
  // used always ends below BLOCK, which pad relies on when it writes the 0x80 byte.
  used = size;
}

// The padding of the Merkle-Damgard digests: a one bit, zeros, and the
// length in bits in the last length_bytes of the last block.
template <std::size_t BLOCK, class Compress, class PutLength>
void pad(std::uint8_t* block, std::size_t used, std::size_t length_bytes, Compress compress,
         PutLength put_length) {
  // used is below BLOCK on entry, so the 0x80 byte always fits.
  block[used++] = 0x80;
  // If the length field no longer fits after the 0x80 byte, this block is zero-filled and
  // compressed, and the length goes into one more block. For SHA-256, used 55 becomes 56 and fits
  // in one block, while used 56 becomes 57 and needs two.
  if (used > BLOCK - length_bytes) {
    std::memset(block + used, 0, BLOCK - used);
    compress(block, 1);
    used = 0;
  }
  std::memset(block + used, 0, BLOCK - used);
  // The length always goes into the last 8 bytes, even when length_bytes is 16. The 8 bytes before
  // them stay zero from the memset.
  put_length(block + BLOCK - 8);
  compress(block, 1);
}

// ---- SHA-256 (FIPS 180-4) ----

constexpr std::uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// One round with the letters passed in their turn, so that no round moves
// eight words about: eight calls make a cycle.
inline void sha256_round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                         std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                         std::uint32_t k_plus_w) {
  // t1 is h plus Sigma1(e) plus the choice function, written as ((f ^ g) & e) ^ g, plus the
  // constant and the message word.
  const std::uint32_t t1 =
      h + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + ((e & (f ^ g)) ^ g) + k_plus_w;
  // d becomes the new e and h the new a. The next call passes every letter one position on, so no
  // values are shuffled between rounds.
  d += t1;
  // The majority function is written as (a & b) | (c & (a | b)).
  h = t1 + (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) | (c & (a | b)));
}

void sha256_portable(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    // The schedule in sixteen words, each replaced by the one sixteen on.
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Runs four passes of sixteen rounds. From the second pass on, each w[i] is recomputed in
    // place from the words 2, 7, 15 and 16 back, which sit at i+14, i+9, i+1 and i modulo 16. The
    // loop must run upward, because the word 2 back was already replaced earlier in the same pass.
    for (int t = 0; t < 64; t += 16) {
      if (t > 0) {
        for (int i = 0; i < 16; ++i) {
          const std::uint32_t x = w[(i + 1) & 15], y = w[(i + 14) & 15];
          w[i] += (rotr32(y, 17) ^ rotr32(y, 19) ^ (y >> 10)) + w[(i + 9) & 15] +
                  (rotr32(x, 7) ^ rotr32(x, 18) ^ (x >> 3));
        }
      }
      const std::uint32_t* k = K256 + t;
      // After eight calls the letters are back in their starting roles, so this two-step loop
      // covers all sixteen rounds of a pass.
      for (int i = 0; i < 16; i += 8) {
        sha256_round(a, b, c, d, e, f, g, h, k[i] + w[i]);
        sha256_round(h, a, b, c, d, e, f, g, k[i + 1] + w[i + 1]);
        sha256_round(g, h, a, b, c, d, e, f, k[i + 2] + w[i + 2]);
        sha256_round(f, g, h, a, b, c, d, e, k[i + 3] + w[i + 3]);
        sha256_round(e, f, g, h, a, b, c, d, k[i + 4] + w[i + 4]);
        sha256_round(d, e, f, g, h, a, b, c, k[i + 5] + w[i + 5]);
        sha256_round(c, d, e, f, g, h, a, b, k[i + 6] + w[i + 6]);
        sha256_round(b, c, d, e, f, g, h, a, k[i + 7] + w[i + 7]);
      }
    }
    // Adds the block's result to the chaining state.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#if defined(KELVORA_SHA_INSTRUCTIONS)
// The state lives in two registers as the instructions want it (ABEF and
// CDGH); four rounds per step, the message schedule built four words at a
// time from the previous sixteen.
__attribute__((target("sha,sse4.1,ssse3"))) void sha256_instructions(std::uint32_t* state,
                                                                     const std::uint8_t* data,
                                                                     std::size_t blocks) {
  // A shuffle mask that reverses the bytes within each 32-bit lane, turning the block's bytes into
  // big-endian message words.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // In memory, state[0..3] holds A to D and state[4..7] holds E to H, with A in the lowest lane.
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  tmp = _mm_shuffle_epi32(tmp, 0xB1);                // CDAB
  state1 = _mm_shuffle_epi32(state1, 0x1B);          // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);       // CDGH
  for (; blocks > 0; --blocks, data += 64) {
    // Kept so that the block's result can be added to the starting state at the end.
    const __m128i saved0 = state0;
    const __m128i saved1 = state1;
    __m128i msg[4];
    for (int i = 0; i < 16; ++i) {
      __m128i w;
      // The first four steps take their message words straight from the block.
      if (i < 4) {
        w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)),
                             byte_swap);
      } else {
        // Later steps compute four new words from the previous sixteen. msg1 adds the sigma0
        // terms, the alignr supplies the words 7 to 4 back, and msg2 adds the sigma1 terms, which
        // depend on words of the same group.
        w = _mm_sha256msg1_epu32(msg[i % 4], msg[(i - 3) % 4]);
        w = _mm_add_epi32(w, _mm_alignr_epi8(msg[(i - 1) % 4], msg[(i - 2) % 4], 4));
        w = _mm_sha256msg2_epu32(w, msg[(i - 1) % 4]);
      }
      // Replaces the oldest group, which no later step reads.
      msg[i % 4] = w;
      __m128i k = _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(K256 + 4 * i)));
      // Each rnds2 runs two rounds with the two low lanes of k. The 0x0E shuffle moves lanes 2 and
      // 3 down for the next two, so sixteen steps make sixty-four rounds.
      state1 = _mm_sha256rnds2_epu32(state1, state0, k);
      k = _mm_shuffle_epi32(k, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, k);
    }
    state0 = _mm_add_epi32(state0, saved0);
    state1 = _mm_add_epi32(state1, saved1);
  }
  // These shuffles undo the ABEF/CDGH layout, so the state goes back to memory in the order
  // state[0..7].
  tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

// Asked of the processor itself (CPUID): the SHA extensions (leaf 7, EBX
// bit 29), SSSE3 and SSE4.1 (leaf 1, ECX bits 9 and 19).
bool processor_has_sha() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid returns false when the processor does not offer leaf 1.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool sse = (c & (1u << 9)) && (c & (1u << 19));
  // __get_cpuid_count returns false when leaf 7 is beyond the highest leaf the processor reports.
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return sse && (b & (1u << 29));
}
#else
// Builds without the instructions always take the portable path.
bool processor_has_sha() { return false; }
#endif

// A process-wide switch that starts on; Sha256::allow_sha_instructions can turn it off to force
// the portable rounds.
std::atomic<bool> ShaInstructionsAllowed{true};

bool sha_instructions_usable() {
  // The CPUID probe runs once, on first use, and static initialization makes that one run
  // thread-safe.
  static const bool has = processor_has_sha();
  // The flag is read before every batch of blocks, so a change takes effect at the next update or
  // finish. Both paths compute the same function, so the digest does not depend on which one ran.
  return has && ShaInstructionsAllowed.load(std::memory_order_relaxed);
}

void sha256_blocks(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
#if defined(KELVORA_SHA_INSTRUCTIONS)
  if (sha_instructions_usable()) {
    sha256_instructions(state, data, blocks);
    return;
  }
#endif
  sha256_portable(state, data, blocks);
}

// ---- SHA-512 (FIPS 180-4) ----

constexpr std::uint64_t K512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// One round with the letters passed in their turn, so that no round moves
// eight words about: sixteen calls make a cycle.
inline void sha512_round(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t& d,
                         std::uint64_t e, std::uint64_t f, std::uint64_t g, std::uint64_t& h,
                         std::uint64_t k_plus_w) {
  // Same shape as the SHA-256 round, but with the 64-bit rotation amounts.
  const std::uint64_t t1 =
      h + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) + ((e & (f ^ g)) ^ g) + k_plus_w;
  d += t1;
  h = t1 + (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) | (c & (a | b)));
}

void sha512_blocks(std::uint64_t* state, const std::uint8_t* data, std::size_t blocks) {
  for (; blocks > 0; --blocks, data += 128) {
    // The schedule in sixteen words, each replaced by the one sixteen on.
    std::uint64_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load_be64(data + 8 * i);
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Runs five passes of sixteen rounds, eighty in all. The schedule update is the SHA-256 one
    // with 64-bit sigma functions.
    for (int t = 0; t < 80; t += 16) {
      if (t > 0) {
        for (int i = 0; i < 16; ++i) {
          const std::uint64_t x = w[(i + 1) & 15], y = w[(i + 14) & 15];
          w[i] += (rotr64(y, 19) ^ rotr64(y, 61) ^ (y >> 6)) + w[(i + 9) & 15] +
                  (rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7));
        }
      }
      const std::uint64_t* k = K512 + t;
      // The sixteen calls are written out in full, and the letters return to their places after
      // every eight.
      sha512_round(a, b, c, d, e, f, g, h, k[0] + w[0]);
      sha512_round(h, a, b, c, d, e, f, g, k[1] + w[1]);
      sha512_round(g, h, a, b, c, d, e, f, k[2] + w[2]);
      sha512_round(f, g, h, a, b, c, d, e, k[3] + w[3]);
      sha512_round(e, f, g, h, a, b, c, d, k[4] + w[4]);
      sha512_round(d, e, f, g, h, a, b, c, k[5] + w[5]);
      sha512_round(c, d, e, f, g, h, a, b, k[6] + w[6]);
      sha512_round(b, c, d, e, f, g, h, a, k[7] + w[7]);
      sha512_round(a, b, c, d, e, f, g, h, k[8] + w[8]);
      sha512_round(h, a, b, c, d, e, f, g, k[9] + w[9]);
      sha512_round(g, h, a, b, c, d, e, f, k[10] + w[10]);
      sha512_round(f, g, h, a, b, c, d, e, k[11] + w[11]);
      sha512_round(e, f, g, h, a, b, c, d, k[12] + w[12]);
      sha512_round(d, e, f, g, h, a, b, c, k[13] + w[13]);
      sha512_round(c, d, e, f, g, h, a, b, k[14] + w[14]);
      sha512_round(b, c, d, e, f, g, h, a, k[15] + w[15]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

// ---- MD5 (RFC 1321) ----

constexpr std::uint32_t MD5_K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Each of the four rounds repeats its own four rotation amounts for its sixteen steps.
constexpr unsigned MD5_SHIFT[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Which word of the block step i takes.
constexpr int md5_word(int i) {
  // Round 1 starts at word 1, since (5*16+1)%16 is 1. Round 2 starts at word 5, since (3*32+5)%16
  // is 5. Round 3 starts at word 0, since (7*48)%16 is 0.
  return i < 16 ? i : i < 32 ? (5 * i + 1) % 16 : i < 48 ? (3 * i + 5) % 16 : (7 * i) % 16;
}

// One step of round R (0..3), the letters passed in their turn.
template <int R>
inline void md5_step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                     std::uint32_t m_plus_k, unsigned shift) {
  std::uint32_t f;
  // Round 0 selects c or d by b, round 1 selects b or c by d, round 2 is plain parity, and round 3
  // is c ^ (b | ~d).
  if constexpr (R == 0)
    f = d ^ (b & (c ^ d));
  else if constexpr (R == 1)
    f = c ^ (d & (b ^ c));
  else if constexpr (R == 2)
    f = b ^ c ^ d;
  else
    f = c ^ (b | ~d);
  // Only a changes: it is rotated by the step's amount and then b is added.
  a = b + rotl32(a + f + m_plus_k, shift);
}

template <int R>
inline void md5_round(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                      const std::uint32_t* m) {
  // Four steps per iteration pass the letters on as a, d, c, b; after four steps they are back in
  // place.
  for (int i = 16 * R; i < 16 * R + 16; i += 4) {
    md5_step<R>(a, b, c, d, m[md5_word(i)] + MD5_K[i], MD5_SHIFT[i]);
    md5_step<R>(d, a, b, c, m[md5_word(i + 1)] + MD5_K[i + 1], MD5_SHIFT[i + 1]);
    md5_step<R>(c, d, a, b, m[md5_word(i + 2)] + MD5_K[i + 2], MD5_SHIFT[i + 2]);
    md5_step<R>(b, c, d, a, m[md5_word(i + 3)] + MD5_K[i + 3], MD5_SHIFT[i + 3]);
  }
}

void md5_blocks(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    std::uint32_t m[16];
    // MD5 reads its message words little-endian.
    for (int i = 0; i < 16; ++i) m[i] = load_le32(data + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    md5_round<0>(a, b, c, d, m);
    md5_round<1>(a, b, c, d, m);
    md5_round<2>(a, b, c, d, m);
    md5_round<3>(a, b, c, d, m);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }
}

}  // namespace

// ---- SHA-256 ----

void Sha256::reset() {
  // The standard SHA-256 initial values. used_ and length_ are cleared with them, so a reset
  // object starts an empty message.
  state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  used_ = 0;
  length_ = 0;
}

void Sha256::update(const void* data, std::size_t size) {
  // Counts bytes; finish multiplies the count by 8 to get the bit length.
  length_ += size;
  buffered_update<64>(
      block_.data(), used_, data, size,
      [this](const std::uint8_t* p, std::size_t n) { sha256_blocks(state_.data(), p, n); });
}

Sha256::Digest Sha256::finish() {
  const std::uint64_t bits = length_ * 8;
  // SHA-256 takes an 8-byte big-endian bit length.
  pad<64>(
      block_.data(), used_, 8,
      [this](const std::uint8_t* p, std::size_t n) { sha256_blocks(state_.data(), p, n); },
      [bits](std::uint8_t* at) { store_be64(at, bits); });
  Digest digest;
  for (std::size_t i = 0; i < 8; ++i) store_be32(digest.data() + 4 * i, state_[i]);
  // Resets after the state is read out, so the same object can hash another message at once.
  reset();
  return digest;
}

bool Sha256::uses_sha_instructions() { return sha_instructions_usable(); }

void Sha256::allow_sha_instructions(bool allowed) {
  // Relaxed ordering is enough, because the flag only selects between two paths that give the same
  // result.
  ShaInstructionsAllowed.store(allowed, std::memory_order_relaxed);
}

// ---- SHA-512 ----

void Sha512::reset() {
  // The standard SHA-512 initial values.
  state_ = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
            0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  used_ = 0;
  length_ = 0;
}

void Sha512::update(const void* data, std::size_t size) {
  length_ += size;
  buffered_update<128>(
      block_.data(), used_, data, size,
      [this](const std::uint8_t* p, std::size_t n) { sha512_blocks(state_.data(), p, n); });
}

Sha512::Digest Sha512::finish() {
  const std::uint64_t bits = length_ * 8;
  // A 128-bit length whose high half is zero here.
  pad<128>(
      block_.data(), used_, 16,
      [this](const std::uint8_t* p, std::size_t n) { sha512_blocks(state_.data(), p, n); },
      [bits](std::uint8_t* at) { store_be64(at, bits); });
  // Each 64-bit state word is written out big-endian, giving 64 digest bytes.
  Digest digest;
  for (std::size_t i = 0; i < 8; ++i) store_be64(digest.data() + 8 * i, state_[i]);
  reset();
  return digest;
}

// ---- MD5 ----

void Md5::reset() {
  // The standard MD5 initial values.
  state_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  used_ = 0;
  length_ = 0;
}

void Md5::update(const void* data, std::size_t size) {
  length_ += size;
  buffered_update<64>(
      block_.data(), used_, data, size,
      [this](const std::uint8_t* p, std::size_t n) { md5_blocks(state_.data(), p, n); });
}

Md5::Digest Md5::finish() {
  const std::uint64_t bits = length_ * 8;
  pad<64>(
      block_.data(), used_, 8,
      [this](const std::uint8_t* p, std::size_t n) { md5_blocks(state_.data(), p, n); },
      [bits](std::uint8_t* at) {
        // MD5 stores the bit length little-endian, low word first.
        store_le32(at, static_cast<std::uint32_t>(bits));
        store_le32(at + 4, static_cast<std::uint32_t>(bits >> 32));
      });
  Digest digest;
  // The digest bytes are the state words in little-endian order, unlike the SHA digests.
  for (std::size_t i = 0; i < 4; ++i) store_le32(digest.data() + 4 * i, state_[i]);
  reset();
  return digest;
}

std::string hex_text(const std::uint8_t* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  // Each byte takes two characters, so {0xAB, 0x05} gives "ab05" and a size of 0 gives an empty
  // string.
  std::string text(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // The high nibble comes first.
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 15];
  }
  return text;
}

}  // namespace kelvora
