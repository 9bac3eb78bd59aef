#include "shell/url_scope.h"

#include <gtest/gtest.h>

namespace {

struct PatternCase {
  const char* pattern;
  const char* url;
  bool matches;
};

class UrlPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(UrlPattern, MatchesComponentByComponent) {
  const auto& c = GetParam();
  EXPECT_EQ(shell::url_pattern_matches(c.pattern, c.url), c.matches) << c.pattern << " vs " << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Scheme, UrlPattern,
    testing::Values(PatternCase{"https://**", "https://a.example/", true},
                    PatternCase{"https://**", "HTTPS://A.EXAMPLE/", true},
                    PatternCase{"https://**", "http://a.example/", false},
                    PatternCase{"https://**", "wss://a.example/", false},
                    PatternCase{"*://example.com", "ftp://example.com/", true}));

INSTANTIATE_TEST_SUITE_P(
    Host, UrlPattern,
    testing::Values(PatternCase{"https://**", "https://user:secret@a.example:8443/p?q#f", true},
                    PatternCase{"http://localhost:*", "http://LocalHost:1/", true},
                    // What decides is the host the request goes to, not text that looks like one.
                    PatternCase{"http://localhost:*", "http://localhost@evil.example/", false},
                    PatternCase{"http://localhost:*", "http://evil.example/localhost:80", false},
                    PatternCase{"http://localhost:*", "http://evil.example?localhost:80", false},
                    PatternCase{"http://localhost:*", "http://localhost.:80/", false},
                    PatternCase{"http://localhost:*", "http://evil.example#@localhost:80", false},
                    PatternCase{"http://localhost:*", "http://%6cocalhost:80/", true},
                    PatternCase{"http://127.0.0.1:*", "http://127.0.0.1.evil.example/", false},
                    PatternCase{"http://[::1]:*", "http://[::1]:8080/", true},
                    PatternCase{"http://127.0.0.1:*", "http://[::1]:8080/", false},
                    PatternCase{"https://*.example.com", "https://api.example.com/", true},
                    PatternCase{"https://*.example.com", "https://example.com/", false},
                    PatternCase{"https://*.example.com", "https://evil.com/.example.com", false}));

INSTANTIATE_TEST_SUITE_P(
    Port, UrlPattern,
    testing::Values(PatternCase{"http://localhost:*", "http://localhost/", true},
                    PatternCase{"http://localhost:*", "http://localhost:65535/", true},
                    PatternCase{"http://localhost", "http://localhost:80/", true},
                    PatternCase{"http://localhost", "http://localhost/", true},
                    PatternCase{"http://localhost", "http://localhost:8080/", false},
                    PatternCase{"http://localhost:8080", "http://localhost:8080/", true},
                    PatternCase{"http://localhost:8080", "http://localhost:8081/", false},
                    PatternCase{"https://**", "https://a.example:1/", true}));

INSTANTIATE_TEST_SUITE_P(
    PathQueryFragment, UrlPattern,
    testing::Values(PatternCase{"https://a.example/", "https://a.example/any/path?x#y", true},
                    PatternCase{"https://a.example/api/*", "https://a.example/api/sync", true},
                    PatternCase{"https://a.example/api/*", "https://a.example/web/api/x", false},
                    PatternCase{"https://a.example/api", "https://a.example/api", true},
                    PatternCase{"https://a.example/api", "https://a.example/apis", false},
                    PatternCase{"https://a.example/*?v=1", "https://a.example/x?v=1", true},
                    PatternCase{"https://a.example/*?v=1", "https://a.example/x?v=2", false},
                    PatternCase{"https://a.example/*#top", "https://a.example/x", false}));

INSTANTIATE_TEST_SUITE_P(
    Malformed, UrlPattern,
    testing::Values(PatternCase{"https://**", "", false}, PatternCase{"https://**", "https://", false},
                    PatternCase{"https://**", "mailto:a@b.example", false},
                    PatternCase{"https://**", "//a.example/", false},
                    PatternCase{"mailto:*", "mailto:a@b.example", false},  // not a component pattern
                    PatternCase{"https://", "https://a.example/", false},
                    PatternCase{"https://[::1", "https://[::1]/", false}));

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

class AddressGlob : public testing::TestWithParam<GlobCase> {};

TEST_P(AddressGlob, MatchesTheWholeAddress) {
  const auto& c = GetParam();
  EXPECT_EQ(shell::glob_matches(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Globs, AddressGlob,
    testing::Values(GlobCase{"mailto:*", "mailto:", true}, GlobCase{"mailto:*", "mailto:a@b", true},
                    GlobCase{"mailto:*", "xmailto:a@b", false}, GlobCase{"mailto:*", "Mailto:a@b", false},
                    GlobCase{"https://*", "https://a/b?c", true}, GlobCase{"https://*", "https:/a", false},
                    GlobCase{"a*b*c", "aXbYc", true}, GlobCase{"a*b*c", "aXbY", false},
                    GlobCase{"*", "", true}, GlobCase{"", "", true}, GlobCase{"", "x", false},
                    GlobCase{"exact", "exact", true}, GlobCase{"exact", "exactly", false},
                    GlobCase{"a**b", "ab", true}));

TEST(Scopes, DenyWinsOverAllowAndNoScopeAdmitsNothing) {
  const auto url = [](const char* u) { return nlohmann::json{{"url", u}}; };
  const shell::Scope command{{url("https://**")}, {url("https://blocked.example")}};
  const shell::Scope global{{url("http://localhost:*")}, {}};
  EXPECT_TRUE(shell::url_scope_allows(&command, &global, "https://ok.example/"));
  EXPECT_TRUE(shell::url_scope_allows(&command, &global, "http://localhost:9/"));
  EXPECT_FALSE(shell::url_scope_allows(&command, &global, "https://blocked.example/x"));
  EXPECT_FALSE(shell::url_scope_allows(nullptr, nullptr, "https://ok.example/"));
  const shell::Scope deny_only{{}, {url("https://blocked.example")}};
  EXPECT_FALSE(shell::url_scope_allows(&deny_only, nullptr, "https://ok.example/"));

  // Bare texts count like {url} objects; other values are ignored.
  const shell::Scope mixed{{"mailto:*", 42, nlohmann::json::object()}, {}};
  EXPECT_TRUE(shell::address_scope_allows(nullptr, &mixed, "mailto:a@b"));
  EXPECT_FALSE(shell::address_scope_allows(nullptr, &mixed, "tel:1"));
}

}  // namespace
