/*
 * Checks which URLs a scope admits by passing `admits` a command scope, a global scope and a URL.
 * The table runs one fixed grant against a list of URLs, each with its expected verdict, and the
 * later tests build small scopes of their own for deny entries, absent scopes and path patterns. A
 * `Scope` is written as its allow list followed by its deny list, and either pointer may be null.
 */
#include "shell/plugins/http_scope.h"

#include <gtest/gtest.h>

namespace {

using shell::Scope;
using shell::plugins::http_scope::admits;

// The front end's grant: any HTTPS address, plain HTTP to localhost and 127.0.0.1.
const Scope kServerScope{
    {{{"url", "https://**"}}, {{"url", "http://localhost:*"}}, {{"url", "http://127.0.0.1:*"}}},
    {},
};

struct Case {
  const char* url;
  bool admitted;
};

class ServerScope : public testing::TestWithParam<Case> {};

TEST_P(ServerScope, AdmitsHttpsAnywhereAndPlainHttpOnLoopbackNames) {
  EXPECT_EQ(admits(&kServerScope, nullptr, GetParam().url), GetParam().admitted) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ServerScope,
    testing::Values(Case{"https://vault.example.com/api/organizations?x=1#f", true},
                    Case{"https://vault.example.com:8443/", true}, Case{"HTTPS://Vault.Example.COM", true},
                    Case{"http://localhost:8080/auth/prelogin", true}, Case{"http://127.0.0.1:3000/", true},
                    Case{"http://LOCALHOST:1/", true}, Case{"http://127.0.0.1/", true},
                    Case{"http://[::1]:8080/", false}, Case{"http://vault.example.com/", false},
                    Case{"http://127.0.0.2:80/", false}, Case{"http://localhost.evil.example:80/", false},
                    Case{"ftp://127.0.0.1/", false}, Case{"not a url", false}, Case{"", false}));

TEST(HttpScope, DenyWinsOverAllowAndNoScopeAdmitsNothing) {
  const Scope scope{{{{"url", "https://**"}}}, {{{"url", "https://blocked.example/*"}}}};
  EXPECT_TRUE(admits(&scope, nullptr, "https://ok.example/a"));
  EXPECT_FALSE(admits(&scope, nullptr, "https://blocked.example/a"));
  EXPECT_FALSE(admits(nullptr, nullptr, "https://ok.example/a"));
  // A global scope applies beside the command's.
  EXPECT_FALSE(admits(&kServerScope, &scope, "https://blocked.example/x"));
}

TEST(HttpScope, PathPatternsMatchComponentWise) {
  const Scope scope{{{{"url", "https://api.example/v1/*"}}}, {}};
  EXPECT_TRUE(admits(&scope, nullptr, "https://api.example/v1/items"));
  EXPECT_FALSE(admits(&scope, nullptr, "https://api.example/v2/items"));
  EXPECT_FALSE(admits(&scope, nullptr, "https://other.example/v1/items"));
}

}  // namespace
