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

// Hands route the parsed value without its text, so this helper cannot carry a key given twice;
// the test for that calls route itself. An unrouted command is recorded as a failure, and the
// reply is still returned.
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

TEST(WriteExportFilesCommand, BothShapesWriteTheSame) {
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer.
  std::string templ = (fs::temp_directory_path() / "tornvale-export-cmd.XXXXXX").string();
  const fs::path dir = mkdtemp(templ.data());
  const auto reply = invoke({{"targetDir", dir.string()},
                             {"files", Json::parse(R"([{"filename": "obj.csv", "content": "a,b\n"},
                                                      ["arr.csv", "a,b\n"]])")}});
  ASSERT_TRUE(reply->value.has_value()) << reply->error->dump();
  // A Json list of two plain strings is an array, not an object. The paths must come in the order
  // of the request.
  EXPECT_EQ(*reply->value, (Json{(dir / "obj.csv").string(), (dir / "arr.csv").string()}));
  EXPECT_EQ(read_file(dir / "obj.csv"), read_file(dir / "arr.csv"));
  EXPECT_EQ(read_file(dir / "arr.csv"), "a,b\n");
  fs::remove_all(dir);
}

TEST(WriteExportFilesCommand, AnswersErrorsAsText) {
  // With an empty list there is nothing to write, so this error shows that the folder is checked
  // even then.
  const auto missing = invoke({{"targetDir", "/nonexistent/tornvale"}, {"files", Json::array()}});
  EXPECT_EQ(missing->error, Json("Target directory does not exist"));
  const auto bad_shape = invoke({{"targetDir", "/tmp"}, {"files", Json::parse(R"([["only-a-name"]])")}});
  ASSERT_TRUE(bad_shape->error.has_value());
  EXPECT_EQ(*bad_shape->error,
            Json("invalid args `files` for command `write_export_files`: invalid length 1, expected struct "
                 "ExportFile with 2 elements at element 0 of the list"));
}

// The page's text can give a key twice; the parsed value would keep only the last.
TEST(WriteExportFilesCommand, RefusesAFileThatGivesAKeyTwice) {
  std::string templ = (fs::temp_directory_path() / "tornvale-export-cmd.XXXXXX").string();
  const fs::path dir = mkdtemp(templ.data());
  // dump() adds the quotes and escapes, so the path can be spliced into the JSON text below.
  const std::string target = Json(dir.string()).dump();
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"filename": "a.csv", "filename": "b.csv", "content": "x"}])", "duplicate field `filename` at element 0 of the list"},
      {R"([["ok.csv", "x"], {"content": "x", "filename": "c.csv", "content": "y"}])",
       "duplicate field `content` at element 1 of the list"},
      {R"([{"filename": "a.csv", "file\u006eame": "b.csv", "content": "x"}])", "duplicate field `filename` at element 0 of the list"},
  };
  for (const auto& [files, why] : cases) {
    const std::string text = R"({"targetDir": )" + target + R"(, "files": )" + files + "}";
    const auto out = route("write_export_files", shell::Json::parse(text), text);
    ASSERT_TRUE(out.routed);
    ASSERT_TRUE(out.reply->error.has_value()) << files;
    EXPECT_EQ(*out.reply->error, Json("invalid args `files` for command `write_export_files`: " + why));
  }
  // The second case has a valid ok.csv ahead of the bad element. The empty folder shows that the
  // whole list is judged before the first file is written.
  EXPECT_TRUE(fs::is_empty(dir)) << "nothing is written";

  // The same keys once each, and a repeated key of a nested or other object, are fine.
  const std::string text = R"({"targetDir": )" + target +
                           R"(, "note": {"filename": 1, "filename": 2}, "files": [{"filename": "a.csv", "content": "x", "extra": {"content": 1, "content": 2}}]})";
  // `note` lies outside `files`, and `extra` is nested inside an element, so neither repetition
  // counts against the file's own keys.
  const auto out = route("write_export_files", shell::Json::parse(text), text);
  ASSERT_TRUE(out.reply->value.has_value()) << out.reply->error->dump();
  EXPECT_EQ(read_file(dir / "a.csv"), "x");
  fs::remove_all(dir);
}

}  // namespace
