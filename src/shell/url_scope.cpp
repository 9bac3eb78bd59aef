/*
 * Decides whether a URL or a plain address is admitted by allow and deny patterns. A URL is parsed
 * once by GLib into UriParts, each pattern is split by hand into PatternParts, and the two are
 * compared part by part with glob. scope_allows holds the order of decision for both kinds of text
 * and takes the comparison as a callable. Nothing is kept between calls.
 */
#include "shell/url_scope.h"

#include <glib.h>

#include <optional>
#include <string>

#include "shell/glib_ptr.h"

namespace shell {
namespace {

// ASCII only and independent of the locale; other bytes pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Wildcard match with one point of backtracking: linear in practice, never
// exponential however many stars the pattern holds.
bool glob(std::string_view pattern, std::string_view text, bool fold_case) {
  std::size_t p = 0, t = 0;
  // Set once a star has been met: star_p is the pattern position just after it, star_t the text
  // position where the run it covers currently ends.
  std::optional<std::size_t> star_p, star_t;
  const auto same = [&](char a, char b) { return fold_case ? lower(a) == lower(b) : a == b; };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      star_p = p;
      star_t = t;
    } else if (p < pattern.size() && same(pattern[p], text[t])) {
      ++p;
      ++t;
    } else if (star_p) {
      // Let the last star take one more character and try again from there. With "a*bc" on "abxbc"
      // the star first covers nothing and "b" matches, but "c" fails on "x"; widened twice, it
      // covers "bx" and the rest matches. Earlier stars need no second try.
      p = *star_p;
      t = ++*star_t;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so the pattern matches only if nothing but stars was left of it.
  return p == pattern.size();
}

// An unset optional means the pattern did not name that part, which differs from naming it as
// empty: "?" with nothing after it asks for an empty query. The path needs no optional, because an
// empty one counts as left out.
struct PatternParts {
  std::string scheme;
  std::string host;
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Patterns are compiled-in data; stars make them unparseable as URLs, so they
// are split by hand.
std::optional<PatternParts> split_pattern(std::string_view pattern) {
  const auto sep = pattern.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  PatternParts parts;
  parts.scheme = std::string(pattern.substr(0, sep));
  std::string_view rest = pattern.substr(sep + 3);
  // The fragment goes first, since a "?" after the "#" belongs to it and must not start a query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    parts.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) parts.path = std::string(rest.substr(slash));
  // A bracketed IPv6 host has colons of its own, so the port is looked for only after the bracket.
  // "[::1]:8080" gives host "::1" and port "8080"; the brackets are dropped because GLib also
  // reports the host without them.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (after.starts_with(':')) {
      parts.port = std::string(after.substr(1));
    } else if (!after.empty()) {
      return std::nullopt;
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    parts.host = std::string(authority.substr(0, colon));
    parts.port = std::string(authority.substr(colon + 1));
  } else {
    parts.host = std::string(authority);
  }
  if (parts.host.empty()) return std::nullopt;
  return parts;
}

// Expects a lower-case scheme, which parse_url provides; -1 stands for a scheme without a known
// default.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

struct UriParts {
  std::string scheme, host, path, query, fragment;
  int port = -1;
};

// The flags of the HTTP stack's own URI parsing, so that the host checked here
// is the host a request would reach.
constexpr auto kHttpUriFlags = static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED_PATH |
                                                      G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT |
                                                      G_URI_FLAGS_SCHEME_NORMALIZE);

std::optional<UriParts> parse_url(std::string_view url) {
  // g_uri_parse reads a C string and would stop at the NUL, so the check would cover only the
  // front of the text.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(url);
  const glib::Uri uri(g_uri_parse(text.c_str(), kHttpUriFlags, nullptr));
  if (!uri) return std::nullopt;
  UriParts parts;
  // GLib returns null for an absent part, and a std::string must not be built from null.
  const auto get = [](const char* s) { return s == nullptr ? std::string() : std::string(s); };
  parts.scheme = ascii_lower(get(g_uri_get_scheme(uri.get())));
  parts.host = ascii_lower(get(g_uri_get_host(uri.get())));
  parts.port = g_uri_get_port(uri.get());
  parts.path = get(g_uri_get_path(uri.get()));
  parts.query = get(g_uri_get_query(uri.get()));
  parts.fragment = get(g_uri_get_fragment(uri.get()));
  if (parts.host.empty()) return std::nullopt;
  return parts;
}

// A host of "**" drops the default-port rule, so without a port it admits every port. For other
// hosts a missing pattern port means the scheme's default: an https URL on 443 passes and one on
// 8443 does not.
bool port_matches(const PatternParts& pattern, const UriParts& url) {
  if (pattern.host == "**") return !pattern.port || *pattern.port == "*" || *pattern.port == std::to_string(url.port);
  if (!pattern.port) return url.port == -1 || url.port == default_port(url.scheme);
  if (*pattern.port == "*") return true;
  // An unnamed port is replaced by the scheme's default before the comparison. If there is none
  // either, a numbered pattern cannot match.
  const int effective = url.port == -1 ? default_port(url.scheme) : url.port;
  return effective != -1 && *pattern.port == std::to_string(effective);
}

// The view points into the JSON entry, which must outlive it. Entries of any other shape give
// nullopt and are skipped by scope_allows.
std::optional<std::string_view> entry_text(const nlohmann::json& entry) {
  if (entry.is_string()) return entry.get_ref<const std::string&>();
  if (entry.is_object()) {
    if (const auto it = entry.find("url"); it != entry.end() && it->is_string()) {
      return it->get_ref<const std::string&>();
    }
  }
  return std::nullopt;
}

template <typename Matches>
bool scope_allows(const Scope* command, const Scope* global, Matches matches) {
  const auto any = [&](const Scope* scope, bool deny) {
    if (scope == nullptr) return false;
    for (const auto& entry : deny ? scope->deny : scope->allow) {
      if (const auto text = entry_text(entry); text && matches(*text)) return true;
    }
    return false;
  };
  // Deny entries of both scopes are tried before any allow entry, so a deny in one scope outweighs
  // an allow in the other. A null scope contributes nothing, and two null scopes end in false.
  if (any(command, true) || any(global, true)) return false;
  return any(command, false) || any(global, false);
}

}  // namespace

namespace {

// Each part can only rule the URL out; what passes them all matches. A pattern that cannot be
// split matches nothing.
bool matches(std::string_view pattern_text, const UriParts& url) {
  const auto pattern = split_pattern(pattern_text);
  if (!pattern) return false;
  if (!glob(pattern->scheme, url.scheme, true)) return false;
  if (pattern->host != "**" && !glob(pattern->host, url.host, true)) return false;
  if (!port_matches(*pattern, url)) return false;
  if (!pattern->path.empty() && pattern->path != "/") {
    // An empty URL path is compared as "/", the path a request for it would carry. Case counts
    // here, unlike in scheme and host.
    if (!glob(pattern->path, url.path.empty() ? "/" : url.path, false)) return false;
  }
  if (pattern->query && !glob(*pattern->query, url.query, false)) return false;
  if (pattern->fragment && !glob(*pattern->fragment, url.fragment, false)) return false;
  return true;
}

}  // namespace

bool url_pattern_matches(std::string_view pattern, std::string_view url_text) {
  const auto url = parse_url(url_text);
  return url && matches(pattern, *url);
}

bool url_scope_allows(const Scope* command, const Scope* global, std::string_view url_text) {
  const auto url = parse_url(url_text);  // once for every entry
  // Refused before the scopes are looked at, since there are no parts to compare with a deny or an
  // allow entry.
  if (!url) return false;
  return scope_allows(command, global, [&](std::string_view pattern) { return matches(pattern, *url); });
}

bool glob_matches(std::string_view pattern, std::string_view text) { return glob(pattern, text, false); }

// The address is compared as one text without parsing, so schemes without a host can be matched,
// and case counts throughout.
bool address_scope_allows(const Scope* command, const Scope* global, std::string_view address) {
  return scope_allows(command, global, [&](std::string_view pattern) { return glob_matches(pattern, address); });
}

}  // namespace shell
