// The executable starting the desktop application from copies of its desktop
// library, under the test session's X server: a library that this system cannot
// bind refuses the start at once and names what is missing; the real one runs.

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kExecutable = TORNVALE_EXECUTABLE;
const fs::path kLibrary = TORNVALE_DESKTOP_LIBRARY;
constexpr const char* kLibraryName = "libtornvale_desktop_lib.so";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Renames one name of the library's dynamic string table in place, as a system
// whose libraries lack that function (or a library without that export) would
// present it: the first letter becomes a capital.
void rename_dynamic_symbol(const fs::path& library, const std::string& name) {
  std::string image = read_file(library);
  ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), image.data() + header.e_shoff, header.e_shnum * sizeof(Elf64_Shdr));
  const Elf64_Shdr& names = sections.at(header.e_shstrndx);
  bool renamed = false;
  for (const auto& section : sections) {
    if (section.sh_type != SHT_STRTAB || std::strcmp(image.data() + names.sh_offset + section.sh_name, ".dynstr") != 0) {
      continue;
    }
    std::string_view table(image.data() + section.sh_offset, section.sh_size);
    const std::string needle = std::string(1, '\0') + name + std::string(1, '\0');
    const auto at = table.find(needle);
    ASSERT_NE(at, std::string_view::npos) << name << " is not in the dynamic string table";
    char& first = image[section.sh_offset + at + 1];
    first = static_cast<char>(std::toupper(static_cast<unsigned char>(first)));
    renamed = true;
  }
  ASSERT_TRUE(renamed) << "no .dynstr section";
  std::ofstream(library, std::ios::binary | std::ios::trunc) << image;
}

std::string capitalised(std::string name) {
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

struct Start {
  std::optional<int> exit_status;  // none: still running once its front end had started
  bool logged = false;             // the application log has a record
  std::string standard_error;
};

// Each start is an installation of its own: bin/ holds the executable, the
// library goes beside it, to lib/tornvale/, or nowhere.
class DesktopStart : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (scripts/with-test-session.sh)";
    std::string pattern = (fs::temp_directory_path() / "desktop-start.XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "bin");
    fs::copy_file(kExecutable, bin());
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  fs::path bin() const { return root_ / "bin" / "tornvale"; }
  fs::path beside() const { return root_ / "bin" / kLibraryName; }
  fs::path installed() const { return root_ / "lib" / "tornvale" / kLibraryName; }
  fs::path app_log() const { return root_ / "data" / "io.tornvale.desktop" / "logs" / "tornvale.ndjson"; }

  void place_library(const fs::path& where, const std::string& renamed = {}) {
    fs::create_directories(where.parent_path());
    fs::copy_file(kLibrary, where);
    if (!renamed.empty()) rename_dynamic_symbol(where, renamed);
  }

  // Runs the copy until it exits or its front end has logged its start: a state,
  // either way. The deadline only keeps a hung start from hanging the suite.
  Start start() {
    const fs::path stderr_file = root_ / "stderr.txt";
    pid_ = fork();
    if (pid_ == 0) {
      const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                             {"XDG_DATA_HOME", "data"},
                                                             {"XDG_CONFIG_HOME", "config"},
                                                             {"XDG_CACHE_HOME", "cache"},
                                                             {"XDG_STATE_HOME", "state"}};
      for (const auto& [name, folder] : folders) {
        fs::create_directories(root_ / folder);
        setenv(name, (root_ / folder).c_str(), 1);
      }
      const int err = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      const std::string program = bin().string();
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    Start result;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (read_file(app_log()).find(R"("event":"app.startup")") != std::string::npos) break;
      std::this_thread::sleep_for(20ms);
    }
    result.logged = !read_file(app_log()).empty();
    result.standard_error = read_file(stderr_file);
    return result;
  }

  pid_t pid_ = -1;

 private:
  fs::path root_;
};

struct Refusal {
  const char* name;
  enum { beside, installed, nowhere } place;
  std::string renamed;               // the library's dynamic name that is altered; empty: none
  std::vector<std::string> reasons;  // what standard error must say; "@beside"/"@installed" stand for the paths
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class DesktopStartRefused : public DesktopStart, public testing::WithParamInterface<Refusal> {};

TEST_P(DesktopStartRefused, AtOnceSayingWhy) {
  const auto& c = GetParam();
  if (c.place == Refusal::beside) place_library(beside(), c.renamed);
  if (c.place == Refusal::installed) place_library(installed(), c.renamed);
  const Start s = start();
  ASSERT_TRUE(s.exit_status) << "the application started: " << s.standard_error;
  EXPECT_NE(*s.exit_status, 0);
  EXPECT_FALSE(s.logged);
  for (std::string reason : c.reasons) {
    if (reason == "@beside") reason = beside().string();
    if (reason == "@installed") reason = installed().string();
    EXPECT_NE(s.standard_error.find(reason), std::string::npos) << reason << "\nin: " << s.standard_error;
  }
  EXPECT_EQ(s.standard_error.find("cannot open shared object file"), std::string::npos) << s.standard_error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesktopStartRefused,
    testing::Values(
        // A WebKitGTK older than 2.40 has no webkit_web_view_evaluate_javascript.
        Refusal{"WebKitFunctionMissingBeside", Refusal::beside, "webkit_web_view_evaluate_javascript",
                {"@beside", "undefined symbol: " + capitalised("webkit_web_view_evaluate_javascript")}},
        Refusal{"WebKitFunctionMissingInstalled", Refusal::installed, "webkit_web_view_evaluate_javascript",
                {"@installed", "undefined symbol: " + capitalised("webkit_web_view_evaluate_javascript")}},
        Refusal{"NoEntryPoint", Refusal::beside, "tornvale_desktop_run",
                {"entry point", "@beside", "undefined symbol: tornvale_desktop_run"}},
        Refusal{"NoLibrary", Refusal::nowhere, "", {"not found", "@beside", "@installed"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopStart, TheRealLibraryStartsAndKeepsRunning) {
  place_library(beside());
  const Start s = start();
  EXPECT_FALSE(s.exit_status) << "exited with " << s.exit_status.value_or(0) << ": " << s.standard_error;
  ASSERT_TRUE(s.logged);
  int status = 0;
  EXPECT_EQ(waitpid(pid_, &status, WNOHANG), 0) << "still running after its front end started";
}

}  // namespace
