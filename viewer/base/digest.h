// Message digests for fixity records: SHA-256, SHA-512 and MD5, fed in
// pieces of any size as the bytes stream past, so that a file is hashed
// while it is written and never read twice.
//
// SHA-256 uses the processor's SHA instructions where the running processor
// has them (x86-64, checked once at run time) and portable code elsewhere;
// both give the same digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvora {

class Sha256 {
 public:
  static constexpr std::size_t DIGEST_SIZE = 32;
  using Digest = std::array<std::uint8_t, DIGEST_SIZE>;

  Sha256() { reset(); }
  void reset();
  void update(const void* data, std::size_t size);
  // The digest of everything given since the last reset; the object is
  // reset after it.
  Digest finish();

  // Whether this process hashes with the processor's SHA instructions.
  static bool uses_sha_instructions();
  // Tests compare both ways: false forces the portable code.
  static void allow_sha_instructions(bool allowed);

 private:
  std::array<std::uint32_t, 8> state_{};
  std::array<std::uint8_t, 64> block_{};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
};

class Sha512 {
 public:
  static constexpr std::size_t DIGEST_SIZE = 64;
  using Digest = std::array<std::uint8_t, DIGEST_SIZE>;

  Sha512() { reset(); }
  void reset();
  void update(const void* data, std::size_t size);
  Digest finish();

 private:
  std::array<std::uint64_t, 8> state_{};
  std::array<std::uint8_t, 128> block_{};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;  // bytes; files here stay far below 2^61
};

class Md5 {
 public:
  static constexpr std::size_t DIGEST_SIZE = 16;
  using Digest = std::array<std::uint8_t, DIGEST_SIZE>;

  Md5() { reset(); }
  void reset();
  void update(const void* data, std::size_t size);
  Digest finish();

 private:
  std::array<std::uint32_t, 4> state_{};
  std::array<std::uint8_t, 64> block_{};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
};

// Lower-case hexadecimal, as checksum lists and manifests write digests.
std::string hex_text(const std::uint8_t* bytes, std::size_t size);

template <std::size_t N>
std::string hex_text(const std::array<std::uint8_t, N>& digest) {
  return hex_text(digest.data(), N);
}

}  // namespace kelvora
