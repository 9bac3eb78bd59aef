/*
 * Compares the asset table compiled into the program with the frontend build directory, which is
 * read from disk again at run time. built_files supplies the expected keys and bytes, and
 * sha256_source recomputes the script hashes from those bytes, so the table is never checked
 * against itself. Other tests probe its parts directly: the 128-bit SipHash against OpenSSL as a
 * second implementation, and the brotli decoder with damaged input. The directory must hold the
 * same build that was embedded, or the comparisons fail.
 */
#include "app/assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <map>
#include <set>

#include "common/siphash.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::vector<std::uint8_t>> built_files() {
  std::map<std::string, std::vector<std::uint8_t>> out;
  const fs::path dist = TORNVALE_FRONTEND_DIR;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    // Keys are the path below the build directory with a leading slash: assets/a.js under it
    // becomes "/assets/a.js". generic_string keeps forward slashes on any platform.
    if (e.is_regular_file()) out[std::string(1, '/').append(fs::relative(e.path(), dist).generic_string())] = read_file(e.path());
  }
  return out;
}

// Builds a CSP source expression, quotes included. The 32 digest bytes become 44 base64
// characters; EVP_EncodeBlock also writes a final NUL but leaves it out of the returned length, so
// 64 bytes are enough.
std::string sha256_source(const std::vector<std::uint8_t>& plain) {
  unsigned char d[32];
  SHA256(plain.data(), plain.size(), d);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, d, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// Our SipHash-1-3 against OpenSSL's, which takes its round counts as parameters.
TEST(SipHash, MatchesOpenSslWithOneAndThreeRounds) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  ASSERT_NE(mac, nullptr);
  // The fixed seed gives the same data and keys on each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  // SipHash consumes 8-byte words and puts the leftover bytes in a last block with the length, so
  // the lengths sit on and beside multiples of eight.
  for (std::size_t len : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 200}) {
    std::vector<std::uint8_t> data(len);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const std::uint64_t k0 = rng(), k1 = rng();
    unsigned char key[16];
    // SipHash reads its 16-byte key as two little-endian words, k0 first. The output is taken
    // apart the same way below, h1 from the first eight bytes.
    for (int i = 0; i < 8; ++i) key[i] = static_cast<unsigned char>(k0 >> (8 * i));
    for (int i = 0; i < 8; ++i) key[8 + i] = static_cast<unsigned char>(k1 >> (8 * i));
    unsigned int c_rounds = 1, d_rounds = 3;
    std::size_t size = 16;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t("size", &size),
                           OSSL_PARAM_construct_uint("c-rounds", &c_rounds),
                           OSSL_PARAM_construct_uint("d-rounds", &d_rounds), OSSL_PARAM_construct_end()};
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    ASSERT_EQ(EVP_MAC_init(ctx, key, sizeof key, params), 1);
    ASSERT_EQ(EVP_MAC_update(ctx, data.data(), data.size()), 1);
    unsigned char out[16];
    std::size_t out_len = 0;
    ASSERT_EQ(EVP_MAC_final(ctx, out, &out_len, sizeof out), 1);
    EVP_MAC_CTX_free(ctx);
    std::uint64_t h1 = 0, h2 = 0;
    for (int i = 0; i < 8; ++i) h1 |= static_cast<std::uint64_t>(out[i]) << (8 * i);
    for (int i = 0; i < 8; ++i) h2 |= static_cast<std::uint64_t>(out[8 + i]) << (8 * i);
    const auto ours = siphash::siphash13_128(k0, k1, data);
    EXPECT_EQ(ours.h1, h1) << "length " << len;
    EXPECT_EQ(ours.h2, h2) << "length " << len;
  }
  EVP_MAC_free(mac);
}

// Equal counts together with a successful lookup of each built file leave no room for a surplus
// entry. The bucket count is the file count divided by five and rounded up: 11 files give (11 + 4)
// / 5 = 3.
TEST(AssetTable, EveryBuiltFileComesBackExactly) {
  const auto& table = assets::embedded();
  const auto files = built_files();
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(table.iter().size(), files.size());
  for (const auto& [key, plain] : files) {
    const auto got = table.get(key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_EQ(*got, plain) << key;
  }
  // A set, so that a key listed twice would make the count fall short.
  std::set<std::string_view> keys;
  for (const auto& [key, stored] : table.iter()) {
    keys.insert(key);
    // Compression may add a few bytes to tiny files, so the bound allows up to 15 more than the
    // plain size. A stored key absent from the build makes at() throw, which fails the test.
    EXPECT_LT(stored.size(), files.at(std::string(key)).size() + 16) << key;
  }
  EXPECT_EQ(keys.size(), files.size());
  // Buckets of about five keys: one displacement pair per bucket.
  EXPECT_EQ(table.files.disps.size(), (files.size() + 4) / 5);
  EXPECT_EQ(table.page_hashes.disps.size(), 1u);
}

TEST(AssetTable, LookupIsExact) {
  const auto& table = assets::embedded();
  // Near misses: other case, no leading slash, a directory, a cut or padded name. Neither "/" nor
  // "/passwords" falls back to the index page.
  for (const char* key : {"/INDEX.HTML", "/Index.html", "index.html", "/assets/", "/assets", "", "/",
                          "/index.html ", "/index.htm", "/passwords", "//index.html"}) {
    EXPECT_FALSE(table.get(key).has_value()) << key;
  }
  // Many absent keys land on occupied slots; the key comparison must reject them all.
  for (int i = 0; i < 2000; ++i) {
    EXPECT_FALSE(table.get("/absent-" + std::to_string(i)).has_value());
  }
}

TEST(AssetTable, ScriptHashesMatchThePlainScripts) {
  const auto& table = assets::embedded();
  std::set<std::string> expected;
  for (const auto& [key, plain] : built_files()) {
    // The set merges scripts with equal content, whose hashes are equal too.
    if (key.ends_with(".js")) expected.insert(sha256_source(plain));
  }
  std::set<std::string> listed(table.script_hashes.begin(), table.script_hashes.end());
  EXPECT_EQ(listed, expected);
  // 8 characters for 'sha256- with its quote, 44 of base64 and the closing quote make 53.
  for (const auto& h : table.script_hashes) EXPECT_EQ(h.size(), 53u);
  const auto page = table.csp_hashes("/index.html");
  EXPECT_EQ(std::set<std::string>(page.begin(), page.end()), expected);
}

TEST(AssetTable, CorruptStreamIsAbsentNotAnError) {
  const std::uint8_t garbage[] = {0x1b, 0xff, 0x00, 0x12, 0x34};
  EXPECT_FALSE(assets::brotli_decompress(garbage).has_value());
  const auto& table = assets::embedded();
  const auto& [key, stored] = table.iter().front();
  // Without its last byte the stream never reaches its end; partial output must not pass for the
  // file.
  std::vector<std::uint8_t> cut(stored.begin(), stored.end() - 1);
  EXPECT_FALSE(assets::brotli_decompress(cut).has_value()) << key;
  std::vector<std::uint8_t> extra(stored.begin(), stored.end());
  // The stream itself is complete here, so this shows that bytes left over after its end are
  // refused too.
  extra.push_back(0);
  EXPECT_FALSE(assets::brotli_decompress(extra).has_value()) << key;
}

}  // namespace
