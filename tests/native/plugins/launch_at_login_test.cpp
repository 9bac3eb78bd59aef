#include "shell/launch_at_login.h"

#include <glib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace lal = shell::launch_at_login;

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LaunchAtLogin : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("autostart-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    for (const char* var : {"XDG_CONFIG_HOME", "HOME"}) {
      if (const char* v = std::getenv(var)) saved_.emplace_back(var, v);
    }
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    for (const auto& [var, v] : saved_) ::setenv(var.c_str(), v.c_str(), 1);
    fs::remove_all(root_);
  }
  fs::path entry() const { return root_ / "config" / "autostart" / "Tornvale.desktop"; }

  fs::path root_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(LaunchAtLogin, EnableWritesTheDesktopEntryAndDisableRemovesIt) {
  ASSERT_EQ(lal::is_enabled("Tornvale"), false);
  ASSERT_TRUE(lal::enable("Tornvale", "/opt/tornvale/tornvale", {}));
  EXPECT_EQ(lal::is_enabled("Tornvale"), true);
  EXPECT_EQ(read(entry()),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tornvale\nComment=Tornvale startup script\n"
            "Exec=/opt/tornvale/tornvale\nStartupNotify=false\nTerminal=false\n");

  ASSERT_TRUE(lal::enable("Tornvale", "/usr/bin/tornvale", {}));  // replaces the entry
  EXPECT_NE(read(entry()).find("Exec=/usr/bin/tornvale\n"), std::string::npos);

  ASSERT_TRUE(lal::disable("Tornvale"));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(lal::is_enabled("Tornvale"), false);
  EXPECT_TRUE(lal::disable("Tornvale"));  // already off
}

TEST_F(LaunchAtLogin, AnEntryMarkedHiddenCountsAsOff) {
  fs::create_directories(entry().parent_path());
  std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nExec=/x\nHidden=true\n";
  EXPECT_EQ(lal::is_enabled("Tornvale"), false);
  std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nExec=/x\n[Other]\nHidden=true\n";
  EXPECT_EQ(lal::is_enabled("Tornvale"), true);
}

TEST_F(LaunchAtLogin, UsesTheHomeFolderWhenTheConfigVariableIsNotAnAbsolutePath) {
  for (const char* value : {"", "relative/config"}) {
    ::setenv("XDG_CONFIG_HOME", value, 1);
    EXPECT_EQ(lal::autostart_dir(), root_ / "home" / ".config" / "autostart") << value;
  }
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(lal::enable("Tornvale", "/usr/bin/tornvale", {}));
  EXPECT_TRUE(fs::exists(root_ / "home" / ".config" / "autostart" / "Tornvale.desktop"));
  ::unsetenv("HOME");
  EXPECT_EQ(lal::autostart_dir(), std::nullopt);
  EXPECT_FALSE(lal::enable("Tornvale", "/usr/bin/tornvale", {}));
}

TEST_F(LaunchAtLogin, ReportsAFolderThatCannotBeMade) {
  fs::create_directories(root_ / "config");
  std::ofstream(root_ / "config" / "autostart") << "a file where the folder should be";
  const auto result = lal::enable("Tornvale", "/usr/bin/tornvale", {});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to create the autostart folder: ")) << result.error();
  EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
}

struct ExecCase {
  const char* executable;
  std::vector<std::string> args;
  const char* exec_line;  // as written in the file
};

class ExecLine : public testing::TestWithParam<ExecCase> {};

TEST_P(ExecLine, QuotesWhatTheLauncherWouldOtherwiseReadAsSyntax) {
  const auto& c = GetParam();
  const auto text = lal::desktop_entry("Tornvale", c.executable, c.args);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(std::string("\nExec=") + c.exec_line + "\n"), std::string::npos) << *text;

  // Read back as a launcher does: the key's string value, then its words.
  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_data(file, text->data(), text->size(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  ASSERT_NE(exec, nullptr);
  std::string line(exec);
  g_free(exec);
  for (std::size_t at = 0; (at = line.find("%%", at)) != std::string::npos; ++at) line.erase(at, 1);
  gchar** words = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(line.c_str(), nullptr, &words, nullptr)) << line;
  std::vector<std::string> argv;
  for (gchar** w = words; *w != nullptr; ++w) argv.emplace_back(*w);
  g_strfreev(words);
  std::vector<std::string> expected{c.executable};
  expected.insert(expected.end(), c.args.begin(), c.args.end());
  EXPECT_EQ(argv, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecLine,
    testing::Values(ExecCase{"/usr/bin/tornvale", {}, "/usr/bin/tornvale"},
                    ExecCase{"/usr/bin/tornvale", {"--minimized"}, "/usr/bin/tornvale --minimized"},
                    ExecCase{"/home/a b/tornvale", {}, R"("/home/a b/tornvale")"},
                    ExecCase{"/opt/100%/tornvale", {}, "/opt/100%%/tornvale"},
                    ExecCase{"/opt/$HOME/t", {}, R"("/opt/\\$HOME/t")"},
                    ExecCase{R"(/opt/q"uote/t)", {}, R"("/opt/q\\"uote/t")"},
                    ExecCase{R"(/opt/back\slash/t)", {}, R"("/opt/back\\\\slash/t")"},
                    ExecCase{"/opt/t", {"", "a;b"}, R"(/opt/t "" "a;b")"}),
    // Named by their place in the table: the default name would dump the case's bytes,
    // pointers included, and change from run to run.
    [](const testing::TestParamInfo<ExecCase>& info) { return "case_" + std::to_string(info.index); });

TEST(LaunchAtLoginEntry, RefusesControlCharactersThatWouldBreakTheFile) {
  const auto text = lal::desktop_entry("Tornvale", "/opt/evil\nExec=/bin/sh", {});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Failed to write the autostart entry: a control character in the command line");
}

}  // namespace
