/*
 * Maps a page's request path to an asset and gives that asset a media type, and also writes the
 * policy text and nonce for a page. resolve drives the lookup: request_key normalises the path,
 * the AssetSource is asked for a few candidate keys in turn, and content_type labels the first
 * hit. page_csp and random_nonce stand apart from the lookup and work on plain strings. No state
 * is kept between calls.
 */
#include "shell/asset_protocol.h"

#include <openssl/rand.h>

#include <array>

#include "common/utf8.h"

namespace shell::asset_protocol {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a single pass only: "%2F" gives 2 * 16 + 15 = 47, a slash, while "%2541" becomes "%41"
// and stays so. A cut-off or malformed escape such as "%4" or "%zz" is copied through unchanged.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]);
      const int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

std::string_view extension(std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

}  // namespace

std::string request_key(std::string_view path) {
  // The slash is dropped before decoding, so only a literal one counts. "/docs/" becomes "/docs",
  // and "/" becomes empty and ends up as "/index.html".
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = utf8::lossy_collapsed(percent_decode(path));
  std::string_view rest = decoded;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) return "/index.html";
  return std::string(1, '/').append(rest);
}

std::optional<Asset> resolve(const AssetSource& assets, std::string_view path) {
  const std::string key = request_key(path);
  // For "/docs" this tries "/docs", "/docs.html", "/docs/index.html" and then "/index.html". An
  // unknown path therefore receives the main page, and nullopt is left for a source that lacks
  // even that.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto bytes = assets.get(candidate)) {
      // The type must be worked out before the bytes are moved into the Asset. It follows the
      // candidate found, so "/docs" served from "/docs.html" is text/html.
      std::string type = content_type(candidate, *bytes);
      return Asset{candidate, std::move(*bytes), std::move(type)};
    }
  }
  return std::nullopt;
}

std::string content_type(std::string_view key, const std::vector<std::uint8_t>& bytes) {
  const std::string_view ext = extension(key);
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},       {"htm", "text/html"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"},  {"css", "text/css"},           {"svg", "image/svg+xml"},
      {"png", "image/png"},        {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},        {"webp", "image/webp"},        {"ico", "image/x-icon"},
      {"json", "application/json"}, {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},         {"txt", "text/plain"},         {"wasm", "application/wasm"},
  };
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return std::string(type);
  }
  // No known extension: look at the content.
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 512));
  if (head.find("<!doctype html") != std::string_view::npos || head.find("<html") != std::string_view::npos ||
      head.find("<!DOCTYPE html") != std::string_view::npos) {
    return "text/html";
  }
  // Tested after HTML, because a page may carry an inline svg element within its first 512 bytes.
  if (head.find("<svg") != std::string_view::npos) return "image/svg+xml";
  return "application/octet-stream";
}

// Copies the policy directive by directive, tidying the spaces around the semicolons. The hashes
// are appended exactly as given, so they must already carry their quotes; the nonce is quoted
// here.
std::string page_csp(std::string_view policy, const std::vector<std::string>& script_hashes,
                     std::string_view script_nonce) {
  std::string out;
  std::size_t start = 0;
  bool seen_script_src = false;
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = policy.substr(start, end - start);
    while (directive.starts_with(' ')) directive.remove_prefix(1);
    while (directive.ends_with(' ')) directive.remove_suffix(1);
    if (!directive.empty()) {
      if (!out.empty()) out += "; ";
      out += directive;
      // The trailing space in the prefix keeps "script-src-elem" from being taken for
      // "script-src".
      if (directive == "script-src" || directive.starts_with("script-src ")) {
        seen_script_src = true;
        for (const auto& h : script_hashes) out += " " + h;
        if (!script_nonce.empty()) out += " 'nonce-" + std::string(script_nonce) + "'";
      }
    }
    start = end + 1;
  }
  // Without a script-src to extend, a new one is added. It replaces default-src for scripts, hence
  // the explicit 'self'.
  if (!seen_script_src && (!script_hashes.empty() || !script_nonce.empty())) {
    if (!out.empty()) out += "; ";
    out += "script-src 'self'";
    for (const auto& h : script_hashes) out += " " + h;
    if (!script_nonce.empty()) out += " 'nonce-" + std::string(script_nonce) + "'";
  }
  return out;
}

std::string random_nonce() {
  std::array<unsigned char, 16> bytes{};
  // An empty result signals failure, and page_csp then adds no nonce.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace shell::asset_protocol
