/*
 * Decides whether a URL may be requested under lists of allow and deny patterns. The URL is parsed
 * once into Parts, each pattern is split into the same four pieces, and the pieces are compared
 * one by one with wildcards. Deny entries of both scopes are tried before the first allow entry,
 * and a URL that matches nothing is refused.
 */
#include "shell/plugins/http_scope.h"

#include <glib.h>

#include <algorithm>
#include <optional>
#include <string>

namespace shell::plugins::http_scope {
namespace {

// "*" in a pattern stands for any run of characters.
bool glob(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      // On a mismatch the last star takes one more character and matching resumes after it. With
      // "a*bc" and "abbc" the star first takes nothing, "c" fails against the second "b", then the
      // star takes the first "b" and the rest fits.
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return out;
}

// An empty port in a pattern accepts every port. The path also carries the query and fragment.
struct Parts {
  std::string scheme, host, port, path;  // port empty when absent
};

// Patterns are split by hand: "**" and "*" are not valid hosts or ports for a URL parser.
std::optional<Parts> split_pattern(std::string_view pattern) {
  const auto sep = pattern.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  Parts parts{lower(pattern.substr(0, sep)), {}, {}, {}};
  std::string_view rest = pattern.substr(sep + 3);
  const auto slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  parts.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
  // The colons inside an IPv6 literal must not be read as a port separator: "[::1]:80" gives host
  // "::1" and port "80". The brackets are dropped because GLib returns such a host without them.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = lower(authority.substr(1, close - 1));
    authority.remove_prefix(close + 1);
    if (authority.starts_with(':')) parts.port = authority.substr(1);
  } else {
    const auto colon = authority.rfind(':');
    parts.host = lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) parts.port = authority.substr(colon + 1);
  }
  return parts;
}

std::optional<Parts> split_url(std::string_view url) {
  GError* error = nullptr;
  // GLib needs a terminated string, which a string_view doesn't promise.
  const std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (uri == nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  Parts parts;
  parts.scheme = lower(g_uri_get_scheme(uri));
  parts.host = lower(g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "");
  const int port = g_uri_get_port(uri);
  // Filling in the default port lets a pattern with port 443 match an https URL that names none.
  if (port > 0) {
    parts.port = std::to_string(port);
  } else if (parts.scheme == "https") {
    parts.port = "443";
  } else if (parts.scheme == "http") {
    parts.port = "80";
  }
  parts.path = g_uri_get_path(uri);
  if (const char* q = g_uri_get_query(uri)) parts.path += std::string("?") + q;
  if (const char* f = g_uri_get_fragment(uri)) parts.path += std::string("#") + f;
  // The getters return text owned by uri, so it is released only after the pieces are copied.
  g_uri_unref(uri);
  return parts;
}

bool matches(std::string_view pattern_text, const Parts& url) {
  const auto pattern = split_pattern(pattern_text);
  // The scheme must be equal; a star in it has no special meaning.
  if (!pattern || pattern->scheme != url.scheme) return false;
  if (pattern->host != "**" && !glob(pattern->host, url.host)) return false;
  if (!pattern->port.empty() && !glob(pattern->port, url.port)) return false;
  // A pattern with no path, or just "/", covers every path on the host. A longer one must match
  // the path, query and fragment as a whole, case included.
  if (pattern->path.empty() || pattern->path == "/") return true;
  return glob(pattern->path, url.path);
}

bool any_match(const std::vector<nlohmann::json>& entries, const Parts& url) {
  return std::ranges::any_of(entries, [&](const nlohmann::json& entry) {
    if (entry.is_string()) return matches(entry.get<std::string>(), url);
    // An entry is a pattern text or an object with one under "url"; other shapes match nothing.
    const auto it = entry.find("url");
    return it != entry.end() && it->is_string() && matches(it->get<std::string>(), url);
  });
}

}  // namespace

bool admits(const Scope* command_scope, const Scope* global_scope, std::string_view url) {
  const auto parts = split_url(url);
  if (!parts) return false;
  // A deny in either scope outweighs an allow in the other, so this loop has to finish before the
  // next one starts. A null scope adds no entries.
  for (const Scope* scope : {command_scope, global_scope}) {
    if (scope != nullptr && any_match(scope->deny, *parts)) return false;
  }
  for (const Scope* scope : {command_scope, global_scope}) {
    if (scope != nullptr && any_match(scope->allow, *parts)) return true;
  }
  return false;
}

}  // namespace shell::plugins::http_scope
