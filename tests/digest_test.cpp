// The digests against the published examples (FIPS 180 for SHA-256 and
// SHA-512, RFC 1321 for MD5), fed whole and in odd pieces, and against the
// system's sha256sum, sha512sum and md5sum on a large random buffer; the
// processor's SHA instructions and the portable code agree.
#include "viewer/base/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kelvora {
namespace {

// Feeds the bytes to a fresh Hash either in one update call (piece 0) or in consecutive slices of
// piece bytes, then returns the hex text of finish(). For example, size 130 with piece 63 gives
// updates of 63, 63 and 4 bytes.
template <class Hash>
std::string digest_of(const void* data, std::size_t size, std::size_t piece = 0) {
  Hash hash;
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Piece 0 has to take this branch, because in the loop below done would never advance.
  if (piece == 0) {
    hash.update(p, size);
  } else {
    // std::min trims the last slice so that it ends exactly at size and never reads past the
    // buffer.
    for (std::size_t done = 0; done < size; done += piece)
      hash.update(p + done, std::min(piece, size - done));
  }
  return hex_text(hash.finish());
}

// Same as above for a string's bytes, so the vectors can be fed their Input directly.
template <class Hash>
std::string digest_of(const std::string& text, std::size_t piece = 0) {
  return digest_of<Hash>(text.data(), text.size(), piece);
}

// One input with its expected hex digests. A null pointer means no expected value for that
// algorithm, and the test skips that check.
struct Vector {
  std::string Input;
  const char* Sha256;
  const char* Sha512;
  const char* Md5;
};

// Fifty-six bytes, so the padding byte plus the 8-byte length no longer fit in one 64-byte SHA-256
// block and a second block is needed.
const std::string FIPS_2_BLOCK = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// One hundred and twelve bytes, the same situation for SHA-512: with the 16-byte length field the
// padding spills into a second 128-byte block.
const std::string FIPS_512_2_BLOCK =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
    "qrsmnopqrstnopqrstu";

// The parameter decides whether Sha256 may use the processor's SHA instructions. TearDown allows
// them again so that tests running afterwards are not left on the portable path.
class DigestVectors : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { Sha256::allow_sha_instructions(GetParam()); }
  void TearDown() override { Sha256::allow_sha_instructions(true); }
};

TEST_P(DigestVectors, PublishedExamplesWholeAndInPieces) {
  const std::vector<Vector> vectors = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d28"
       "77eec2f63b931bd47417a81a538327af927da3e",
       "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a"
       "3feebbd454d4423643ce80e2a9ac94fa54ca49f",
       "900150983cd24fb0d6963f7d28e17f72"},
      {FIPS_2_BLOCK, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", nullptr,
       "8215ef0796a20bcaaae116d3876c664a"},
      {FIPS_512_2_BLOCK, nullptr,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec"
       "4b5433ac7d329eeb6dd26545e96e55b874be909",
       nullptr},
      {"message digest", nullptr, nullptr, "f96b697d7cb7938d525a2f31aaf161d0"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       nullptr, nullptr, "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce"
       "577c31beb009c5c2c49aa2e4eadb217ad8cc09b",
       "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const Vector& v : vectors) {
    // Whole, byte by byte, and in pieces that straddle the blocks.
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{129}}) {
      // Trims the input to 20 characters so a failure names its input and piece size without
      // printing a million bytes.
      SCOPED_TRACE(v.Input.substr(0, 20) + " in pieces of " + std::to_string(piece));
      // Only the one-million-'a' input is longer than 1000 bytes, so only it skips the
      // byte-by-byte feed. The other sizes are still checked for it.
      if (piece == 1 && v.Input.size() > 1000) continue;
      if (v.Sha256) {
        EXPECT_EQ(digest_of<Sha256>(v.Input, piece), v.Sha256);
      }
      if (v.Sha512) {
        EXPECT_EQ(digest_of<Sha512>(v.Input, piece), v.Sha512);
      }
      if (v.Md5) {
        EXPECT_EQ(digest_of<Md5>(v.Input, piece), v.Md5);
      }
    }
  }
}

// Names the two instances, Fastest and Portable. Only SHA-256 has the two paths; SHA-512 and MD5
// run the same code in both instances.
INSTANTIATE_TEST_SUITE_P(Sha256Paths, DigestVectors, ::testing::Values(true, false),
                         [](const auto& path) { return path.param ? "Fastest" : "Portable"; });

TEST(Digest, EveryLengthAroundTheBlocksAgreesBothWays) {
  // Lengths 0..300 cover each place of the padding; the two SHA-256 paths
  // must agree on each.
  const std::vector<std::uint8_t> bytes = test::pattern_bytes(300, 5);
  // Runs n up to and including 300, so the full buffer is hashed too.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    Sha256::allow_sha_instructions(true);
    const std::string fast = digest_of<Sha256>(bytes.data(), n);
    Sha256::allow_sha_instructions(false);
    // Streams n so that a failure names the length at which the two paths disagree.
    EXPECT_EQ(fast, digest_of<Sha256>(bytes.data(), n)) << n;
  }
  // Leaves the instructions allowed for the tests that follow.
  Sha256::allow_sha_instructions(true);
}

// Runs the command through the shell and returns its output up to the first space, which is the
// digest in the "digest  name" line of the sum tools. If popen fails or there is no output, it
// returns an empty string, which can never equal a hex digest.
std::string first_word_of_command(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  // 256 bytes holds the 128 hex characters of a SHA-512 line along with the file name that
  // follows.
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  if (!got) return {};
  std::string text = line;
  return text.substr(0, text.find(' '));
}

TEST(Digest, LargeRandomBufferAgreesWithTheSystemTools) {
  test::TempDir dir;
  std::mt19937_64 random(20261213);
  // 48 MiB plus 77 bytes, so the length is a multiple of neither the 64-byte nor the 128-byte
  // block.
  std::vector<std::uint8_t> bytes(48 * 1024 * 1024 + 77);
  // Each byte keeps the low 8 bits of one 64-bit draw. The fixed seed makes the buffer the same on
  // every run.
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  test::write_file(dir / "big", bytes);
  const std::string file = (dir / "big").string();
  // Pieces of an odd size, as a copy loop hands them.
  EXPECT_EQ(digest_of<Sha256>(bytes.data(), bytes.size(), 262147),
            first_word_of_command("timeout 60 sha256sum '" + file + "'"));
  EXPECT_EQ(digest_of<Sha512>(bytes.data(), bytes.size(), 1048576),
            first_word_of_command("timeout 60 sha512sum '" + file + "'"));
  EXPECT_EQ(digest_of<Md5>(bytes.data(), bytes.size(), 4099),
            first_word_of_command("timeout 60 md5sum '" + file + "'"));
}

}  // namespace
}  // namespace kelvora
