/*
 * Checks version parsing and version ordering separately. The first test feeds a table of texts to
 * parse and compares the fields of those it accepts; the second compares each pair of an ascending
 * list in both directions. The ordering test builds its inputs with parse, so its texts must all
 * be valid: the results are dereferenced unchecked.
 */
#include "shell/plugins/update_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace uv = shell::plugins::update_version;

TEST(UpdateVersion, ParsesSemanticVersionsOnly) {
  struct Case {
    const char* text;
    bool valid;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre;
  };
  const Case cases[] = {
      {"1.26.0", true, 1, 26, 0, {}},
      {"v2.0.10", true, 2, 0, 10, {}},
      {"1.27.0-beta.1", true, 1, 27, 0, {"beta", "1"}},
      {"1.0.0-rc.1+build.7", true, 1, 0, 0, {"rc", "1"}},
      {"1.0.0+build-7", true, 1, 0, 0, {}},
      {"999999999999999999.0.0", true, 999999999999999999u, 0, 0, {}},
      {"latest", false, 0, 0, 0, {}},
      {"", false, 0, 0, 0, {}},
      {"1.2", false, 0, 0, 0, {}},
      {"1.2.3.4", false, 0, 0, 0, {}},
      {"01.2.3", false, 0, 0, 0, {}},
      {"1.2.x", false, 0, 0, 0, {}},
      {"1.2.-3", false, 0, 0, 0, {}},
      {"1.2.3-", false, 0, 0, 0, {}},
      {"1.2.3-a..b", false, 0, 0, 0, {}},
      {"V1.2.3", false, 0, 0, 0, {}},
      {"1000000000000000000.0.0", false, 0, 0, 0, {}},  // 19 digits
  };
  for (const auto& c : cases) {
    const auto v = uv::parse(c.text);
    ASSERT_EQ(v.has_value(), c.valid) << c.text;
    // Rejected texts stop here, so the zeros in their rows are fillers that are not compared.
    if (!v) continue;
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    // Identifiers stay text, split at the dots, without the build part: "1.0.0-rc.1+build.7" gives
    // "rc" and "1". In "1.0.0+build-7" the hyphen follows the plus, so the list is empty.
    EXPECT_EQ(v->pre, c.pre) << c.text;
  }
}

TEST(UpdateVersion, OrdersByPrecedence) {
  // Ascending; every earlier one comes before every later one.
  const char* ascending[] = {"0.99.0",          "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",      "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",           "1.0.1",        "1.9.0",         "1.10.0",
                             "1.26.0-rc.1",     "1.26.0",       "2.0.0"};
  const std::size_t n = std::size(ascending);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const int order = uv::compare(*uv::parse(ascending[i]), *uv::parse(ascending[j]));
      // Numeric identifiers must compare as numbers: for i = 5 and j = 6, "beta.2" must precede
      // "beta.11", which text order would reverse.
      EXPECT_EQ(order < 0, i < j) << ascending[i] << " vs " << ascending[j];
      EXPECT_EQ(order == 0, i == j) << ascending[i] << " vs " << ascending[j];
    }
  }
  // The prefix and the build are not part of the precedence.
  EXPECT_EQ(uv::compare(*uv::parse("v1.26.0"), *uv::parse("1.26.0+build.7")), 0);
}

}  // namespace
