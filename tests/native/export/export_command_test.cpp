// write_export_files as the front end calls it: through the router.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/config.h"
#include "app/router.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class TestApp final : public shell::App {
 public:
  shell::Context ctx = app::config::build_context();
  [[nodiscard]] const shell::Context& context() const override { return ctx; }
  [[nodiscard]] shell::Window* window(std::string_view) override { return nullptr; }
  [[nodiscard]] std::vector<shell::Window*> windows() override { return {}; }
  [[nodiscard]] shell::Plugin* plugin(std::string_view) override { return nullptr; }
  void exit(int) override {}
};

class TestWindow final : public shell::Window {
 public:
  explicit TestWindow(TestApp& app) : app_(app) {}
  [[nodiscard]] const std::string& label() const override { return label_; }
  [[nodiscard]] shell::App& app() override { return app_; }
  void run_callback(std::uint32_t, const Json&) override {}
  void eval(std::string_view) override {}
  [[nodiscard]] void* native_window() override { return nullptr; }
  [[nodiscard]] void* native_view() override { return nullptr; }
  void close() override {}
  void destroy() override {}

 private:
  TestApp& app_;
  std::string label_ = "main";
};

class RecordingReply final : public shell::Reply {
 public:
  std::optional<Json> value, error;
  void resolve(Json v) override { value = std::move(v); }
  void reject(Json e) override { error = std::move(e); }
  [[nodiscard]] bool answered() const override { return value || error; }
};

std::shared_ptr<RecordingReply> invoke(const Json& args) {
  static TestApp app;
  static TestWindow window(app);
  auto reply = std::make_shared<RecordingReply>();
  shell::Call call{"write_export_files", args, window, reply};
  EXPECT_TRUE(router::route(call));
  return reply;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WriteExportFilesCommand, BothShapesWriteTheSame) {
  std::string templ = (fs::temp_directory_path() / "tornvale-export-cmd.XXXXXX").string();
  const fs::path dir = mkdtemp(templ.data());
  const auto reply = invoke({{"targetDir", dir.string()},
                             {"files", Json::parse(R"([{"filename": "obj.csv", "content": "a,b\n"},
                                                      ["arr.csv", "a,b\n"]])")}});
  ASSERT_TRUE(reply->value.has_value()) << reply->error->dump();
  EXPECT_EQ(*reply->value, (Json{(dir / "obj.csv").string(), (dir / "arr.csv").string()}));
  EXPECT_EQ(read_file(dir / "obj.csv"), read_file(dir / "arr.csv"));
  EXPECT_EQ(read_file(dir / "arr.csv"), "a,b\n");
  fs::remove_all(dir);
}

TEST(WriteExportFilesCommand, AnswersErrorsAsText) {
  const auto missing = invoke({{"targetDir", "/nonexistent/tornvale"}, {"files", Json::array()}});
  EXPECT_EQ(missing->error, Json("Target directory does not exist"));
  const auto bad_shape = invoke({{"targetDir", "/tmp"}, {"files", Json::parse(R"([["only-a-name"]])")}});
  ASSERT_TRUE(bad_shape->error.has_value());
  EXPECT_EQ(*bad_shape->error,
            Json("invalid args `files` for command `write_export_files`: invalid length 1, expected struct "
                 "ExportFile with 2 elements at element 0 of the list"));
}

}  // namespace
