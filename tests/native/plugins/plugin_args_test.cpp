// The one reader of integer arguments that every command uses.

#include "shell/args.h"

#include <gtest/gtest.h>

namespace {

using shell::Json;

struct Reading {
  std::optional<long long> value;
  std::string error;
};

template <typename T>
Reading read(const Json& arguments) {
  const auto n = shell::Args("cmd", arguments).integer<T>("n");
  if (!n) return {std::nullopt, n.error()};
  return {static_cast<long long>(*n), ""};
}

TEST(PluginArgs, IntegersInsideTheTypeOrTheArgumentError) {
  const std::string u32 = "invalid args `n` for command `cmd`: expected an integer from 0 to 4294967295";
  const std::string i32 = "invalid args `n` for command `cmd`: expected an integer from -2147483648 to 2147483647";
  const std::string u8 = "invalid args `n` for command `cmd`: expected an integer from 0 to 255";
  const std::string missing = "invalid args `n` for command `cmd`: missing required key";
  struct Case {
    const char* json;
    Reading u32, i32, u8;
  };
  const Case cases[] = {
      {R"({"n":0})", {0, ""}, {0, ""}, {0, ""}},
      {R"({"n":255})", {255, ""}, {255, ""}, {255, ""}},
      {R"({"n":256})", {256, ""}, {256, ""}, {{}, u8}},
      {R"({"n":4294967295})", {4294967295, ""}, {{}, i32}, {{}, u8}},
      {R"({"n":4294967297})", {{}, u32}, {{}, i32}, {{}, u8}},
      {R"({"n":18446744073709551615})", {{}, u32}, {{}, i32}, {{}, u8}},
      {R"({"n":-1})", {{}, u32}, {-1, ""}, {{}, u8}},
      {R"({"n":-2147483649})", {{}, u32}, {{}, i32}, {{}, u8}},
      {R"({"n":1.5})", {{}, u32}, {{}, i32}, {{}, u8}},
      {R"({"n":1.0})", {{}, u32}, {{}, i32}, {{}, u8}},
      {R"({"n":"1"})", {{}, u32}, {{}, i32}, {{}, u8}},
      {R"({"n":true})", {{}, u32}, {{}, i32}, {{}, u8}},
      {R"({"n":[1]})", {{}, u32}, {{}, i32}, {{}, u8}},
      {R"({"n":null})", {{}, missing}, {{}, missing}, {{}, missing}},
      {R"({})", {{}, missing}, {{}, missing}, {{}, missing}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json arguments = Json::parse(c.json);
    for (const auto& [got, want] : {std::pair{read<std::uint32_t>(arguments), c.u32},
                                    std::pair{read<std::int32_t>(arguments), c.i32},
                                    std::pair{read<std::uint8_t>(arguments), c.u8}}) {
      EXPECT_EQ(got.value, want.value);
      EXPECT_EQ(got.error, want.error);
    }
  }
}

}  // namespace
