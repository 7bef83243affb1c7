#include "auth/Base64.h"
#include "auth/Md5Hash.h"
#include "auth/Sha256Hash.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace
{
std::unique_ptr<CHashAlgorithm> Create(bool sha256)
{
  if (sha256)
    return std::make_unique<CSha256Hash>();
  return std::make_unique<CMd5Hash>();
}

struct HashCase
{
  const char *name;
  bool sha256;
  std::string input;
  const char *digest;
};

void PrintTo(const HashCase &row, std::ostream *out)
{
  *out << row.name;
}

// The published vectors of both algorithms, and lengths around the 56- and 64-byte padding edges
// (where the length field moves into a block of its own).
const HashCase kHashCases[] = {
    {"md5_empty", false, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"md5_a", false, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"md5_abc", false, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"md5_message_digest", false, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"md5_alphabet", false, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"md5_alphanumeric", false, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"md5_digits_80", false, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {"md5_55", false, std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {"md5_56", false, std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {"md5_63", false, std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {"md5_64", false, std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {"md5_65", false, std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    {"sha256_empty", true, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"sha256_abc", true, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"sha256_two_blocks", true, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"sha256_55", true, std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"sha256_56", true, std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {"sha256_63", true, std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {"sha256_64", true, std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"sha256_65", true, std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
};

class HashVectorTest : public ::testing::TestWithParam<HashCase>
{
};

TEST_P(HashVectorTest, DigestMatchesThePublishedValue)
{
  const HashCase &row = GetParam();
  EXPECT_EQ(row.digest, Create(row.sha256)->ComputeHex(row.input));
}

INSTANTIATE_TEST_SUITE_P(Vectors, HashVectorTest, ::testing::ValuesIn(kHashCases),
                         [](const ::testing::TestParamInfo<HashCase> &info) { return std::string(info.param.name); });

// A million "a" fed in uneven pieces that straddle every block boundary; the object is reused
// after Reset, so state left over from the first digest would show.
TEST(HashTest, PiecewiseInputGivesTheSameDigestAsTheVector)
{
  const std::string million(1000000, 'a');
  for (const bool sha256 : {false, true})
  {
    std::unique_ptr<CHashAlgorithm> hash = Create(sha256);
    hash->ComputeHex("warm-up");
    hash->Reset();
    size_t offset = 0;
    for (size_t piece = 1; offset < million.size(); piece = piece % 97 + 13)
    {
      const size_t take = std::min(piece, million.size() - offset);
      hash->Update(million.data() + offset, take);
      offset += take;
    }
    uint8_t digest[32];
    hash->Finish(digest);
    EXPECT_EQ(sha256 ? "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"
                     : "7707d6ae4e027c70eea2a935c2296f21",
              ToLowerHex(digest, hash->GetDigestSize()));
  }
}

TEST(Base64Test, EncodesTheStandardVectorsAndBinaryBytes)
{
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="},
  };
  for (const auto &[input, encoded] : cases)
    EXPECT_EQ(encoded, EncodeBase64(input)) << input;
}
} // namespace
