// The pairings file shared by both run modes: location, strict origins,
// reading rules and the exact written form.

#include "services/paired_browsers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/commands.h"
#include "support.h"
#include "support/router_call.h"

namespace {

using namespace nmhost_test;
using paired_browsers::PairedBrowser;

// Valid origins need a letter from 'a' to 'p'. StrictForm below rejects 'q', a digit and a
// capital, so a caller wanting a valid origin must stay in that range.
std::string origin(char letter) { return "chrome-extension://" + std::string(32, letter) + "/"; }
// The i-th of 256 distinct strict origins.
std::string nth_origin(int i) {
  // Both i / 16 and i % 16 lie in 0..15 for i from 0 to 255, which keeps the two last letters
  // within 'a'..'p'. For i = 200 they are 12 and 8, so the id ends in "mi".
  return "chrome-extension://" + std::string(30, 'a') + static_cast<char>('a' + i / 16) + static_cast<char>('a' + i % 16) + "/";
}

// googletest builds a new fixture per test, so a test starts with an empty data folder and no
// pairings file.
class Pairings : public testing::Test {
 protected:
  // Must stay declared before env, whose initializer reads dir.path(). Destruction runs the other
  // way, so the variable is restored before the folder is removed.
  TempDir dir;
  EnvGuard env{{"XDG_DATA_HOME", dir.path().string()}};
  fs::path file() const { return dir.path() / "tornvale" / "paired-browsers.json"; }
};

TEST(PairingsOrigin, StrictForm) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {origin('a'), true},
      {origin('p'), true},
      {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/", true},
      {"chrome-extension://", false},
      {"chrome-extension://" + std::string(31, 'a') + "/", false},
      {"chrome-extension://" + std::string(33, 'a') + "/", false},
      {"chrome-extension://" + std::string(31, 'a') + "A/", false},
      {"chrome-extension://" + std::string(31, 'a') + "q/", false},
      {"chrome-extension://" + std::string(31, 'a') + "1/", false},
      {"chrome-extension://" + std::string(32, 'a'), false},
      {" " + origin('a'), false},
      {"Chrome-extension://" + std::string(32, 'a') + "/", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(paired_browsers::is_valid_chrome_origin(text), valid) << text;
}

TEST(PairingsPath, FollowsTheEnvironment) {
  {
    // With both variables set, XDG_DATA_HOME wins over HOME.
    EnvGuard env{{"XDG_DATA_HOME", "/tmp/data"}, {"HOME", "/home/u"}};
    EXPECT_EQ(paired_browsers::pairings_path(), "/tmp/data/tornvale/paired-browsers.json");
  }
  {
    EnvGuard env{{"XDG_DATA_HOME", "/tmp/data/"}};
    EXPECT_EQ(paired_browsers::pairings_path(), "/tmp/data/tornvale/paired-browsers.json");
  }
  {
    // An empty value still counts as set: it gives a path relative to the working directory and
    // does not fall back to HOME.
    EnvGuard env{{"XDG_DATA_HOME", ""}};
    EXPECT_EQ(paired_browsers::pairings_path(), "tornvale/paired-browsers.json");
  }
  {
    // The byte FF cannot occur in UTF-8. Such a value is treated as unset, unlike the empty one
    // above, and the folder under HOME is used.
    EnvGuard env{{"XDG_DATA_HOME", "/tmp/\xFF"}, {"HOME", "/home/u"}};
    EXPECT_EQ(paired_browsers::pairings_path(), "/home/u/.local/share/tornvale/paired-browsers.json");
  }
  {
    EnvGuard env{{"XDG_DATA_HOME", std::nullopt}, {"HOME", "/home/u"}};
    EXPECT_EQ(paired_browsers::pairings_path(), "/home/u/.local/share/tornvale/paired-browsers.json");
  }
  {
    // With neither variable the result is the bare file name, without even the tornvale folder.
    EnvGuard env{{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}};
    EXPECT_EQ(paired_browsers::pairings_path(), "paired-browsers.json");
  }
}

// An invalid origin costs just its own record, while a malformed record or file costs the whole
// list. In "second lacks connectedAt" the good first record is lost too.
TEST(PairingsText, ReadingRules) {
  const std::string a = origin('a');
  const std::string b = origin('b');
  struct Case {
    const char* name;
    std::string text;
    std::vector<PairedBrowser> list;
  };
  // The accepted time goes up to 18446744073709551615, which is 2^64 - 1. One more no longer fits
  // in 64 bits and empties the list. Unknown keys and a different key order are accepted, but a
  // repeated key is not.
  const std::vector<Case> cases = {
      {"empty array", "[]", {}},
      {"objects", R"([{"origin":")" + a + R"(","connectedAt":1},{"connectedAt":2,"origin":")" + b + R"(","x":0}])", {{a, 1}, {b, 2}}},
      {"two-element arrays", R"([[")" + a + R"(",18446744073709551615]])", {{a, 18446744073709551615ULL}}},
      {"invalid origins dropped", R"([{"origin":"chrome-extension://","connectedAt":1},{"origin":")" + a + R"(","connectedAt":2}])", {{a, 2}}},
      {"duplicates kept", R"([{"origin":")" + a + R"(","connectedAt":1},{"origin":")" + a + R"(","connectedAt":2}])", {{a, 1}, {a, 2}}},
      {"second lacks connectedAt", R"([{"origin":")" + a + R"(","connectedAt":1},{"origin":")" + b + R"("}])", {}},
      {"negative time", R"([{"origin":")" + a + R"(","connectedAt":-1}])", {}},
      {"fractional time", R"([{"origin":")" + a + R"(","connectedAt":1.5}])", {}},
      {"string time", R"([{"origin":")" + a + R"(","connectedAt":"1"}])", {}},
      {"time beyond 64 bits", R"([{"origin":")" + a + R"(","connectedAt":18446744073709551616}])", {}},
      {"no origin", R"([{"connectedAt":1}])", {}},
      {"key twice", R"([{"origin":")" + a + R"(","origin":")" + b + R"(","connectedAt":1}])", {}},
      {"text after the array", R"([{"origin":")" + a + R"(","connectedAt":1}] x)", {}},
      {"not an array", R"({"origin":")" + a + R"(","connectedAt":1})", {}},
      {"not UTF-8", "[\"\xFF\"]", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(paired_browsers::parse_pairings(c.text), c.list) << c.name;
}

TEST(PairingsText, PrettyForm) {
  EXPECT_EQ(paired_browsers::to_file_text({}), "[]");
  // Two-space indentation, origin before connectedAt, and no line break after the closing bracket.
  // These bytes are compared exactly, so a formatting change shows up here.
  EXPECT_EQ(paired_browsers::to_file_text({{origin('a'), 1}, {origin('b'), 1734000000000}}),
            "[\n  {\n    \"origin\": \"" + origin('a') + "\",\n    \"connectedAt\": 1\n  },\n  {\n    \"origin\": \"" +
                origin('b') + "\",\n    \"connectedAt\": 1734000000000\n  }\n]");
}

TEST_F(Pairings, FirstPairingCreatesTheFoldersAndOneRecord) {
  // Taken before the call, so the stored time can be checked against it. The comparison also fixes
  // the unit as milliseconds since the epoch: a time in seconds would be far smaller and fail.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  paired_browsers::add_pairing(origin('a'));
  const auto list = paired_browsers::read_pairings();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_GE(list[0].connectedAt, static_cast<std::uint64_t>(before));
  // Text rebuilt from the list that was read must equal the bytes on disk, which ties the reader
  // and the writer together.
  EXPECT_EQ(read_file(file()), paired_browsers::to_file_text(list));
}

TEST_F(Pairings, RepairingMovesToTheEndAndTheOldestFallsOffAtTwenty) {
  std::vector<PairedBrowser> list;
  // The times 0 to 19 are deliberately tiny, so a connectedAt above a million further down can
  // come only from the clock.
  for (int i = 0; i < 20; ++i) list.push_back({nth_origin(i), static_cast<std::uint64_t>(i)});
  write_file(file(), paired_browsers::to_file_text(list));

  // This origin is already record 2. Its old record goes and a new one is appended, so the size
  // stays 20 and old record 3 moves up to index 2.
  paired_browsers::add_pairing(nth_origin(2));
  auto after = paired_browsers::read_pairings();
  ASSERT_EQ(after.size(), 20u);
  EXPECT_EQ(after.back().origin, nth_origin(2));
  EXPECT_GT(after.back().connectedAt, 1'000'000u);
  EXPECT_EQ(after[0], list[0]);
  EXPECT_EQ(after[2], list[3]);

  paired_browsers::add_pairing("chrome-extension://" + std::string(32, 'z') + "/");  // not strict: file untouched
  EXPECT_EQ(paired_browsers::read_pairings(), after);

  // The list now runs 0, 1, 3, ..., 19, 2. A new origin would make 21 records, so record 0 drops
  // off the front and old record 1 comes first.
  paired_browsers::add_pairing(nth_origin(200));
  after = paired_browsers::read_pairings();
  ASSERT_EQ(after.size(), 20u);
  EXPECT_EQ(after[0], list[1]) << "the oldest record is dropped";
}

TEST_F(Pairings, UnreadableRecordsAreReplacedByTheNewPairing) {
  // The negative time makes the whole list read as empty, so the record for 'a' is not carried
  // over when the next pairing is written.
  write_file(file(), R"([{"origin":")" + origin('a') + R"(","connectedAt":-1}])");
  paired_browsers::add_pairing(origin('b'));
  const auto list = paired_browsers::read_pairings();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].origin, origin('b'));
}

// The answer's text as the router hands it to the page.
std::string answer_text(std::string_view command) {
  // EXPECT is used because ASSERT needs a function that returns void. The test therefore runs on
  // after a failure, and the last line must check the value again before using it.
  const auto out = test_host::route(command, test_host::Json::object());
  EXPECT_TRUE(out.reply->value.has_value()) << command;
  return out.reply->value ? out.reply->value->dump() : "";
}

TEST_F(Pairings, ListedRecordsKeepTheirKeyOrder) {
  // Comparing text makes the key order count: sorted keys would put connectedAt before origin. The
  // records also stay in file order, not sorted by origin or time.
  write_file(file(), paired_browsers::to_file_text({{origin('c'), 1700000000000}, {origin('a'), 1}}));
  EXPECT_EQ(answer_text("get_connected_browsers"),
            R"([{"origin":")" + origin('c') + R"(","connectedAt":1700000000000},{"origin":")" + origin('a') +
                R"(","connectedAt":1}])");
}

TEST_F(Pairings, DesktopCommandsListAndRemove) {
  EXPECT_EQ(answer_text("get_connected_browsers"), "[]");
  // Removing an origin that is not listed still succeeds and still writes the file.
  EXPECT_EQ(commands::remove_browser(origin('a')), nullptr);
  EXPECT_EQ(read_file(file()), "[]") << "a missing file becomes an empty list";

  std::vector<PairedBrowser> list;
  // Letters repeat after 16 records, so 'a' to 'i' occur twice and 'j' to 'p' once. The extra
  // record added next has a capital Q and is dropped on reading, which leaves 25.
  for (int i = 0; i < 25; ++i) list.push_back({origin(static_cast<char>('a' + i % 16)), static_cast<std::uint64_t>(i)});
  list.push_back({"chrome-extension://" + std::string(31, 'a') + "Q/", 99});
  write_file(file(), paired_browsers::to_file_text(list));
  const auto listed = commands::get_connected_browsers();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 25u) << "duplicates and more than twenty are listed as they are";
  EXPECT_EQ((*listed)[0].dump(), R"({"origin":")" + origin('a') + R"(","connectedAt":0})");

  // An empty origin matches no record, yet the file is rewritten: the invalid record goes and the
  // list is cut to its last twenty, records 5 to 24.
  EXPECT_EQ(commands::remove_browser(""), nullptr);
  list.pop_back();
  EXPECT_EQ(read_file(file()), paired_browsers::to_file_text({list.end() - 20, list.end()}));

  // Origin 'f' belongs to records 5 and 21, both among the twenty kept, so 18 remain.
  EXPECT_EQ(commands::remove_browser(origin('f')), nullptr);
  for (const auto& p : paired_browsers::read_pairings()) EXPECT_NE(p.origin, origin('f'));
  EXPECT_EQ(paired_browsers::read_pairings().size(), 18u) << "both records of that origin go";
}

TEST_F(Pairings, MalformedFileIsReplacedByAnEmptyList) {
  write_file(file(), "[{");
  EXPECT_EQ(answer_text("get_connected_browsers"), "[]");
  EXPECT_EQ(commands::remove_browser(origin('a')), nullptr);
  EXPECT_EQ(read_file(file()), "[]");
}

}  // namespace
