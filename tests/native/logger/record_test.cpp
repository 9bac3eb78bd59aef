/*
 * Pins the exact text that log_record produces for single JSON values, for timestamps and for
 * whole log lines. The value cases form a table run through one parameterised test, and a separate
 * round trip through strtod backs the number cases. The line tests fill a Record, which borrows
 * its fields and context by pointer, and two of them compare the result with a complete literal.
 * Any change in key order, escaping or number form therefore shows as a difference in text.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <limits>

#include "services/log_record.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono;

// The lambda at the end of the table turns the name into the suffix of the generated test, so it
// must be unique and hold only letters, digits and underscores.
struct TextCase {
  const char* name;
  Json value;
  std::string expected;
};

// googletest finds this function by argument-dependent lookup and shows the short name in its
// messages instead of the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class RecordText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RecordText, WritesTheExactForm) { EXPECT_EQ(log_record::to_text(GetParam().value), GetParam().expected); }

// Doubles stay decimal from 0.00001 up to just below 1e16 and take an exponent outside that range:
// 1e15 gives 1000000000000000.0, 1e16 gives 1e16, 0.000001 gives 1e-6. A whole double keeps its
// ".0", so it does not read back as an integer. In ill-formed UTF-8 a replacement character stands
// for each bad byte here: 0xff gives one, the encoded surrogate ed a0 80 gives three. The control
// characters are passed with an explicit length because the first is a zero byte, which would
// otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    Values, RecordText,
    ::testing::Values(
        TextCase{"short_escapes", "\"\\\b\t\n\f\r", R"("\"\\\b\t\n\f\r")"},
        TextCase{"other_controls_lower_hex", std::string("\x00\x01\x0b\x1a\x1f", 5), R"("\u0000\u0001\u000b\u001a\u001f")"},
        TextCase{"delete_solidus_and_non_ascii_raw", "\x7f/\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
                 "\"\x7f/\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        TextCase{"ill_formed_utf8_replaced", "a\xff" "b\xed\xa0\x80", "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        TextCase{"nested_keys_sorted_by_bytes",
                 Json::parse(R"({"b":{"z":1,"a":[{"y":true,"x":null}]},"a":0,"B":1,"\u00e9":2,"a\u0000":3})"),
                 "{\"B\":1,\"a\":0,\"a\\u0000\":3,\"b\":{\"a\":[{\"x\":null,\"y\":true}],\"z\":1},\"\xc3\xa9\":2}"},
        TextCase{"duplicate_key_once", Json::parse(R"({"k":1,"k":2})"), R"({"k":2})"},
        TextCase{"empty_containers", Json::parse(R"({"a":[],"b":{}})"), R"({"a":[],"b":{}})"},
        TextCase{"u64_max", Json::parse("18446744073709551615"), "18446744073709551615"},
        TextCase{"i64_min", Json::parse("-9223372036854775808"), "-9223372036854775808"},
        TextCase{"zero_and_minus_one", Json::parse("[0,-1]"), "[0,-1]"},
        TextCase{"integer_beyond_u64_reads_as_double", Json::parse("123456789012345678901234567890"),
                 "1.2345678901234568e29"},
        TextCase{"whole_double", Json::parse("1.0"), "1.0"},
        TextCase{"negative_zero", Json::parse("-0.0"), "-0.0"},
        TextCase{"one_tenth", Json::parse("0.1"), "0.1"},
        TextCase{"sum_of_tenths", 0.1 + 0.2, "0.30000000000000004"},
        TextCase{"fraction", Json::parse("123456.789"), "123456.789"},
        TextCase{"below_1e16_decimal", 1e15, "1000000000000000.0"},
        TextCase{"from_1e16_exponent", 1e16, "1e16"},
        TextCase{"large_with_digits", 1.5e300, "1.5e300"},
        TextCase{"small_decimal", 0.0001, "0.0001"},
        TextCase{"smallest_decimal", 0.00001, "0.00001"},
        TextCase{"smaller_exponent", 0.000001, "1e-6"},
        TextCase{"negative_small", -1.5e-7, "-1.5e-7"},
        TextCase{"denormal_min", std::numeric_limits<double>::denorm_min(), "5e-324"},
        TextCase{"double_max", std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        TextCase{"not_finite_is_null", std::numeric_limits<double>::infinity(), "null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordNumbers, ShortestFormReadsBackAsTheSameDouble) {
  // Includes values that a careless printer gets wrong: 9007199254740993.0 is 2^53 + 1, which the
  // compiler already rounds to 9007199254740992, 5e-324 is the smallest subnormal, and the last is
  // the negative normal number nearest to zero.
  for (const double v : {0.1, 1.0 / 3.0, 2.0 / 3.0, 1e-300, 123.456e-10, 9007199254740993.0, 4.35, 1e23, 5e-324,
                         -2.2250738585072014e-308}) {
    const std::string text = log_record::to_text(Json(v));
    // Comparing the bit patterns asks for the identical double, sign included, and not merely for
    // one that compares equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)), std::bit_cast<std::uint64_t>(v))
        << text;
  }
}

// Microseconds are finer than the output, so a case can show what happens to the digits that are
// cut off; negative counts lie before 1970.
struct TimeCase {
  std::int64_t micros_since_epoch;
  const char* expected;
};

// The cut goes toward the past and never rounds up: 999'999 gives .999 and not the next second.
// For -1 the floor is -1 ms, hence the last millisecond of 1969; cutting toward zero would give
// 1970-01-01T00:00:00.000Z.
TEST(RecordTimestamp, CutsToMilliseconds) {
  const TimeCase cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {999'999, "1970-01-01T00:00:00.999Z"},
      {1'772'355'907'999'999, "2026-03-01T09:05:07.999Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {4'102'444'799'999'999, "2099-12-31T23:59:59.999Z"},
      {1'709'251'199'000'000, "2024-02-29T23:59:59.000Z"},
  };
  for (const auto& c : cases) {
    // The microseconds convert implicitly to the clock's own duration, which compiles only while
    // that loses nothing.
    EXPECT_EQ(log_record::timestamp(system_clock::time_point(microseconds(c.micros_since_epoch))), c.expected);
  }
}

// Keys come out sorted by bytes at every level, so "zeta" given before "alpha" is written after
// it. The line feed inside the message is escaped, which leaves the closing one as the only raw
// line feed.
TEST(RecordLine, HasTheTenKeysInOrderAndOneLineFeed) {
  const Json fields = Json::parse(R"({"zeta":"\u0007","alpha":{"b":2.5,"a":[1,"x"]}})");
  const Json context = Json::parse(R"({"session_id":"s1"})");
  log_record::Record r;
  r.level = "warn";
  r.event = "area.action";
  r.message = "Line\nbreak \"quoted\"";
  // The literal is split because a hex escape takes in every hex digit that follows: "\x01end"
  // would read the e as part of the number.
  r.source = "front\x01" "end";
  // The record keeps only the address, so the Json object must live until to_line has returned.
  r.fields = &fields;
  r.context = &context;
  r.time = system_clock::time_point(microseconds(1'772'355'907'123'987));
  EXPECT_EQ(log_record::to_line(r),
            "{\"app\":{\"identifier\":\"io.tornvale.desktop\",\"name\":\"Tornvale\",\"version\":\"1.26.0\"},"
            "\"context\":{\"session_id\":\"s1\"},\"event\":\"area.action\","
            "\"fields\":{\"alpha\":{\"a\":[1,\"x\"],\"b\":2.5},\"zeta\":\"\\u0007\"},\"level\":\"warn\","
            "\"message\":\"Line\\nbreak \\\"quoted\\\"\","
            "\"runtime\":{\"arch\":\"x86_64\",\"desktop_shell\":true,\"os\":\"linux\",\"release\":true},"
            "\"schema_version\":1,\"source\":\"front\\u0001end\",\"timestamp\":\"2026-03-01T09:05:07.123Z\"}\n");
}

// Null fields and context become empty objects and an unset source becomes null, so the ten keys
// are present in either case. desktop_shell is set here because its default, seen in the test
// above, is true.
TEST(RecordLine, AbsentValuesAndTheHostForm) {
  log_record::Record r;
  r.level = "info";
  r.event = "nm.host_started";
  r.message = "Host started";
  r.desktop_shell = false;
  r.time = system_clock::time_point(milliseconds(0));
  EXPECT_EQ(log_record::to_line(r),
            "{\"app\":{\"identifier\":\"io.tornvale.desktop\",\"name\":\"Tornvale\",\"version\":\"1.26.0\"},"
            "\"context\":{},\"event\":\"nm.host_started\",\"fields\":{},\"level\":\"info\","
            "\"message\":\"Host started\","
            "\"runtime\":{\"arch\":\"x86_64\",\"desktop_shell\":false,\"os\":\"linux\",\"release\":true},"
            "\"schema_version\":1,\"source\":null,\"timestamp\":\"1970-01-01T00:00:00.000Z\"}\n");
}

TEST(RecordLine, IsReadBackAsTheSameValue) {
  // Mixes the integer limit of 64 bits, a fraction, control characters and a surrogate pair, so
  // the comparison covers both number kinds and both ways of writing text, escaped and raw.
  const Json fields = Json::parse(R"({"n":[1,-2,3.25,18446744073709551615],"s":"\u0000\u001f\u007f\u00ff\ud83d\ude00"})");
  log_record::Record r;
  r.level = "error";
  r.event = "e";
  r.message = "m";
  r.fields = &fields;
  const std::string line = log_record::to_line(r);
  ASSERT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(Json::parse(line)["fields"], fields);
}

}  // namespace
