// write_export_files as the front end calls it: through the router.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/config.h"
#include "app/router.h"
#include "support/router_call.h"

namespace {

using namespace test_host;

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A command the router does not know fails the test here; the recorded reply holds either a value
// or an error for the caller to check.
std::shared_ptr<RecordingReply> invoke(const Json& args) {
  const auto out = route("write_export_files", args);
  EXPECT_TRUE(out.routed);
  return out.reply;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sends one file as an object and one as a name and content pair in the same list, and expects
// equal bytes on disk.
TEST(WriteExportFilesCommand, BothShapesWriteTheSame) {
  std::string templ = (fs::temp_directory_path() / "tornvale-export-cmd.XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs a mutable buffer.
  const fs::path dir = mkdtemp(templ.data());
  const auto reply = invoke({{"targetDir", dir.string()},
                             {"files", Json::parse(R"([{"filename": "obj.csv", "content": "a,b\n"},
                                                      ["arr.csv", "a,b\n"]])")}});
  ASSERT_TRUE(reply->value.has_value()) << reply->error->dump();
  // Two strings in braces make a JSON array here, so the order of the paths is checked too.
  EXPECT_EQ(*reply->value, (Json{(dir / "obj.csv").string(), (dir / "arr.csv").string()}));
  EXPECT_EQ(read_file(dir / "obj.csv"), read_file(dir / "arr.csv"));
  EXPECT_EQ(read_file(dir / "arr.csv"), "a,b\n");
  fs::remove_all(dir);
}

TEST(WriteExportFilesCommand, AnswersErrorsAsText) {
  // The folder is checked even though the list holds nothing to write.
  const auto missing = invoke({{"targetDir", "/nonexistent/tornvale"}, {"files", Json::array()}});
  EXPECT_EQ(missing->error, Json("Target directory does not exist"));
  const auto bad_shape = invoke({{"targetDir", "/tmp"}, {"files", Json::parse(R"([["only-a-name"]])")}});
  ASSERT_TRUE(bad_shape->error.has_value());
  // The decoder's own message follows a prefix that names the argument and the command.
  EXPECT_EQ(*bad_shape->error,
            Json("invalid args `files` for command `write_export_files`: invalid length 1, expected struct "
                 "ExportFile with 2 elements at element 0 of the list"));
}

}  // namespace
