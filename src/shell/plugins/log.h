#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "shell/host.h"

// The window host's log facade and its log plug-in: the host's components log
// through `shell::log::log`; the plug-in, once set up, is the process-wide
// logger and writes every accepted record to its targets.
namespace shell::log {

// Ordered from the most to the least severe; a record passes when its level is
// at most the configured one.
enum class Level { error = 1, warn, info, debug, trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
[[nodiscard]] std::string_view level_name(Level level);

struct Metadata {
  Level level = Level::info;
  std::string_view target;     // the component that logged
  const char* file = nullptr;  // null when unknown
  std::optional<std::uint32_t> line;
};

// Logs through the installed plug-in; dropped while none is installed.
void log(Level level, std::string_view target, std::string_view message, const char* file,
         std::optional<std::uint32_t> line);
void log_here(Level level, std::string_view target, std::string_view message,
              std::source_location where = std::source_location::current());

struct Target {
  enum class Kind { standard_output, log_dir };
  Kind kind = Kind::standard_output;
  // For `log_dir`: the file name without ".log"; the application's name when absent.
  std::optional<std::string> file_name;
};

// Builds the finished line (without its line feed) from the message and the record.
using Format = std::function<std::string(std::string_view message, const Metadata& record)>;

struct Settings {
  std::vector<Target> targets{{Target::Kind::standard_output, {}}, {Target::Kind::log_dir, {}}};
  Format format;  // "[LEVEL][target] message" when empty
  std::uintmax_t max_file_size = 40'000;
  std::size_t keep_files = 1;  // dated copies kept beside the current file
  Level level = Level::trace;
};

// A file target: appends lines, and before a line would take a non-empty file
// past `max_size` renames it to "NAME_YYYY-MM-DD_HH-MM-SS.log" (UTC), keeping
// the newest `keep` dated copies. A rotation that cannot be made loses nothing:
// the lines go on into the open file and the next write tries again.
class RotatingFile {
 public:
  RotatingFile(std::filesystem::path dir, std::string name, std::uintmax_t max_size, std::size_t keep);
  ~RotatingFile();
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  // Opens the file, rotating it at once when it is already full, and deletes
  // the dated copies beyond the newest `keep`.
  [[nodiscard]] bool open();
  // `line` includes its line feed.
  void write(std::string_view line);

  // Dated copies, oldest first.
  [[nodiscard]] std::vector<std::filesystem::path> dated_copies() const;
  [[nodiscard]] std::filesystem::path path() const { return dir_ / (name_ + ".log"); }

 private:
  void rotate();
  void prune(std::size_t keep);
  // Opens the file under its own name for appending; false (the old descriptor
  // kept) when it cannot be opened.
  bool reopen();

  std::filesystem::path dir_;
  std::string name_;
  std::uintmax_t max_size_;
  std::size_t keep_;
  int fd_ = -1;
  std::uintmax_t size_ = 0;
  bool detached_ = false;  // `fd_` writes into a file renamed to its dated name
};

// The plug-in ("log"): offers the page "plugin:log|log" with {level: 1 (trace)
// to 5 (error), message, location?, file?, line?}.
class LogPlugin final : public Plugin {
 public:
  explicit LogPlugin(Settings settings);
  ~LogPlugin() override;

  [[nodiscard]] std::string_view name() const override { return "log"; }
  void setup(App& app) override;
  bool invoke(PluginCall& call) override;

  // Opens the file targets in `log_dir`, `app_name` naming the default one, and
  // becomes the process-wide logger.
  void start(const std::filesystem::path& log_dir, std::string_view app_name);
  void dispatch(std::string_view message, const Metadata& record);

 private:
  void log_from_page(PluginCall& call);

  Settings settings_;
  std::mutex mutex_;
  bool to_stdout_ = false;
  std::vector<std::unique_ptr<RotatingFile>> files_;
};

[[nodiscard]] std::unique_ptr<LogPlugin> plugin(Settings settings);

}  // namespace shell::log
