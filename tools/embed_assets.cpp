// Build-time generator: turns the built front end into the compiled-in asset
// table (brotli-compressed files, a perfect hash over their keys, and the SHA-256
// hashes of the scripts for the page's content security policy).
//
// usage: embed_assets DIST_DIR OUTPUT.cpp

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/siphash.h"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;
  std::vector<std::uint8_t> plain;
  std::vector<std::uint8_t> stored;
};

struct Phf {
  std::uint64_t seed;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> disps;
  std::vector<std::size_t> slot_to_index;
};

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> brotli(const std::vector<std::uint8_t>& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                             plain.data(), &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string script_hash(const std::vector<std::uint8_t>& plain) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(plain.data(), plain.size(), digest);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Hash-and-displace: buckets of about five keys, largest first, each given the
// first displacement pair that puts all its keys on free slots.
std::optional<Phf> try_seed(const std::vector<std::string>& keys, std::uint64_t seed) {
  constexpr std::size_t kLambda = 5;
  const std::size_t n = keys.size();
  const std::size_t buckets = (n + kLambda - 1) / kLambda;
  std::vector<siphash::PhfHashes> hashes;
  for (const auto& key : keys) hashes.push_back(siphash::phf_hash(seed, key));
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < n; ++i) members[hashes[i].g % buckets].push_back(i);
  std::vector<std::size_t> order(buckets);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });

  Phf phf{seed, std::vector<std::pair<std::uint32_t, std::uint32_t>>(buckets), std::vector<std::size_t>(n, n)};
  for (const std::size_t b : order) {
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<std::size_t> slots;
        bool ok = true;
        for (const std::size_t i : members[b]) {
          const std::size_t slot = siphash::phf_displace(hashes[i].f1, hashes[i].f2, d1, d2) % n;
          if (phf.slot_to_index[slot] != n || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
            ok = false;
            break;
          }
          slots.push_back(slot);
        }
        if (!ok) continue;
        for (std::size_t k = 0; k < slots.size(); ++k) phf.slot_to_index[slots[k]] = members[b][k];
        phf.disps[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return phf;
}

Phf build_phf(const std::vector<std::string>& keys) {
  std::uint64_t state = 0x746f726e76616c65ULL;  // fixed, so builds are reproducible
  for (int attempt = 0; attempt < 100000; ++attempt) {
    if (auto phf = try_seed(keys, splitmix(state))) return *phf;
  }
  throw std::runtime_error("no perfect hash found");
}

std::string c_string(std::string_view s) {
  std::string out = "\"";
  for (const unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

void write_bytes(std::ostream& out, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
  }
}

void write_disps(std::ostream& out, const std::string& name, const Phf& phf) {
  out << "constexpr DisplacementPair " << name << "[] = {";
  for (const auto& [d1, d2] : phf.disps) out << "{" << d1 << "u, " << d2 << "u}, ";
  out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets DIST_DIR OUTPUT.cpp\n";
    return 2;
  }
  try {
    const fs::path dist = argv[1];
    if (!fs::is_regular_file(dist / "index.html")) {
      std::cerr << "embed_assets: " << dist << " holds no index.html; build the front end first\n";
      return 1;
    }
    std::vector<File> files;
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
      if (!item.is_regular_file()) continue;
      File f;
      f.key = std::string(1, '/').append(fs::relative(item.path(), dist).generic_string());
      f.plain = read_file(item.path());
      f.stored = brotli(f.plain);
      files.push_back(std::move(f));
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

    std::vector<std::string> keys;
    for (const auto& f : files) keys.push_back(f.key);
    const Phf files_phf = build_phf(keys);
    const Phf pages_phf = build_phf({"/index.html"});

    std::ostringstream out;
    out << "// Generated by tools/embed_assets from the built front end. Do not edit.\n"
        << "#include \"app/assets.h\"\n\nnamespace assets {\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      out << "// " << files[i].key << ": " << files[i].plain.size() << " plain, " << files[i].stored.size()
          << " stored\nalignas(16) constexpr std::uint8_t kFile" << i << "[] = {";
      write_bytes(out, files[i].stored);
      out << "\n};\n";
    }
    write_disps(out, "kFileDisps", files_phf);
    out << "constexpr std::pair<std::string_view, std::span<const std::uint8_t>> kFiles[] = {\n";
    for (const std::size_t i : files_phf.slot_to_index) out << "    {" << c_string(files[i].key) << ", kFile" << i << "},\n";
    out << "};\n";

    std::vector<std::string> hashes;
    for (const auto& f : files) {
      if (f.key.ends_with(".js") || f.key.ends_with(".mjs")) hashes.push_back(script_hash(f.plain));
    }
    if (hashes.empty()) {
      out << "constexpr std::span<const std::string_view> kScriptHashes{};\n";
    } else {
      out << "constexpr std::string_view kScriptHashes[] = {\n";
      for (const auto& h : hashes) out << "    " << c_string(h) << ",\n";
      out << "};\n";
    }
    write_disps(out, "kPageDisps", pages_phf);
    out << "constexpr std::pair<std::string_view, PageHashes> kPages[] = {{\"/index.html\", PageHashes{}}};\n\n"
        << "constexpr AssetTable kTable{\n"
        << "    {" << files_phf.seed << "ULL, kFileDisps, kFiles},\n"
        << "    kScriptHashes,\n"
        << "    {" << pages_phf.seed << "ULL, kPageDisps, kPages},\n"
        << "};\n\n}  // namespace\n\nconst AssetTable& embedded() { return kTable; }\n\n}  // namespace assets\n";

    const fs::path target = argv[2];
    const std::string text = out.str();
    if (fs::exists(target)) {
      const auto old = read_file(target);
      if (std::string(old.begin(), old.end()) == text) return 0;  // keep the timestamp: nothing to rebuild
    }
    std::ofstream(target, std::ios::binary) << text;
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
