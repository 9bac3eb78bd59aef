/*
 * Sends each log record to one process-wide plug-in, which formats it once and writes the line to
 * standard output and to size-limited files. Host code enters through log, a page's call through
 * invoke and log_from_page, and both end in dispatch. start opens the targets first and then
 * publishes the plug-in in installed. dispatch holds mutex_ while it writes, which is why
 * RotatingFile takes no lock itself.
 */
#include "shell/plugins/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <shared_mutex>
#include <system_error>

#include "common/posix_file.h"
#include "common/user_dirs.h"
#include "shell/args.h"
#include "shell/command_table.h"

namespace shell::log {
namespace {

// The process-wide logger; held shared while a record is dispatched so that
// the plug-in cannot go away under a logging thread.
std::shared_mutex facade_mutex;
// Not owned. start and the destructor change it under the exclusive lock, log reads it under the
// shared one.
LogPlugin* installed = nullptr;

std::string default_format(std::string_view message, const Metadata& record) {
  std::string out;
  // The 10 covers five bracket and space characters plus a level name of up to five letters.
  out.reserve(message.size() + record.target.size() + 10);
  out.append("[").append(level_name(record.level)).append("][").append(record.target).append("] ").append(message);
  return out;
}

// rename(2) that never replaces an existing `to`: a taken name is a failure, so
// no copy already written is lost to a rename.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors mean that the flag is unsupported; any other, such as EEXIST, is a real
  // refusal.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: a hard link claims the name, or fails when it is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  if (::unlink(from.c_str()) == 0) return true;
  ::unlink(to.c_str());  // back to the one name it had
  return false;
}

// Fixed-width fields from year down to second make text order equal time order, which dated_copies
// relies on. Two calls within one second give the same stamp.
std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &tm);
  return buf;
}

// The page's scale runs opposite to Level: 1 becomes 6 - 1 = 5 (trace), 5 becomes 1 (error). The
// range check comes first so that the cast yields a named level.
std::expected<Level, std::string> level_from_number(const Json& v) {
  const auto n = integer_value<int>(v);
  if (!n || *n < 1 || *n > 5) return std::unexpected(std::string("expected a log level from 1 (trace) to 5 (error)"));
  // The page counts from trace (1) up to error (5).
  return static_cast<Level>(6 - *n);
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error:
      return "ERROR";
    case Level::warn:
      return "WARN";
    case Level::info:
      return "INFO";
    case Level::debug:
      return "DEBUG";
    case Level::trace:
      return "TRACE";
  }
  // Reached only by a value cast from outside the enumerators.
  return "INFO";
}

void log(Level level, std::string_view target, std::string_view message, const char* file,
         std::optional<std::uint32_t> line) {
  std::shared_lock lock(facade_mutex);
  if (installed == nullptr) return;
  installed->dispatch(message, Metadata{level, target, file, line});
}

// The default for `where` is evaluated at the call site, so a wrapper must pass its own `where` on
// or its own line is recorded.
void log_here(Level level, std::string_view target, std::string_view message, std::source_location where) {
  log(level, target, message, where.file_name(), static_cast<std::uint32_t>(where.line()));
}

// --- RotatingFile ----------------------------------------------------------

RotatingFile::RotatingFile(std::filesystem::path dir, std::string name, std::uintmax_t max_size, std::size_t keep)
    : dir_(std::move(dir)), name_(std::move(name)), max_size_(max_size), keep_(keep) {}

RotatingFile::~RotatingFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RotatingFile::reopen() {
  // The 0600 mode counts only when this call creates the file.
  const int fd = ::open(path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  posix_file::restrict_to_owner(fd);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  detached_ = false;
  // Counting resumes from what an existing file already holds.
  size_ = 0;
  struct stat st;
  if (::fstat(fd_, &st) == 0) size_ = static_cast<std::uintmax_t>(st.st_size);
  return true;
}

bool RotatingFile::open() {
  if (!reopen()) return false;
  if (size_ >= max_size_) rotate();
  prune(keep_);
  return fd_ >= 0;
}

void RotatingFile::write(std::string_view line) {
  if (fd_ < 0) return;
  // With a limit of 40000 and 39990 bytes written, a 10-byte line still fits and an 11-byte line
  // rotates first. An empty file takes a line of any length, since rotating it would gain no room.
  if (size_ > 0 && size_ + line.size() > max_size_) {
    rotate();
    if (fd_ < 0) return;
  }
  (void)posix_file::write_all(fd_, line);  // failures stay inside the plug-in
  size_ += line.size();
}

std::vector<std::filesystem::path> RotatingFile::dated_copies() const {
  const std::string prefix = name_ + "_";
  constexpr std::string_view suffix = ".log";
  std::vector<std::pair<std::string, std::filesystem::path>> found;
  std::error_code ec;
  // A folder that cannot be opened yields an empty list, so prune then removes nothing.
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    const std::string file = entry.path().filename().string();
    // Requires at least one stamp character, which also keeps the substr length below from
    // wrapping. For the name "app", "app_.log" has 8 characters, needs 9 and is skipped.
    if (file.size() < prefix.size() + 1 + suffix.size()) continue;
    if (!file.starts_with(prefix) || !file.ends_with(suffix)) continue;
    found.emplace_back(file.substr(prefix.size(), file.size() - prefix.size() - suffix.size()), entry.path());
  }
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> out;
  for (auto& [stamp, path] : found) out.push_back(std::move(path));
  return out;
}

void RotatingFile::prune(std::size_t keep) {
  auto copies = dated_copies();
  // Adding keep to i, rather than subtracting it from the size, avoids unsigned wrap when there
  // are few copies. With 3 copies and keep 1, indexes 0 and 1 go and the newest stays.
  for (std::size_t i = 0; i + keep < copies.size(); ++i) {
    std::error_code ec;
    std::filesystem::remove(copies[i], ec);
  }
}

// Every step that fails leaves the records where they are: the line goes on
// into the file still open and the rotation is tried again at the next write.
void RotatingFile::rotate() {
  // The test for zero stops keep_ - 1 from wrapping to a huge count.
  prune(keep_ > 0 ? keep_ - 1 : 0);
  // When an earlier rotation renamed the file but could not open a new one, only the opening is
  // retried.
  if (!detached_) {
    const auto dated = dir_ / (name_ + "_" + utc_stamp() + ".log");
    // Any answer other than a clear "does not exist" counts as a taken name, and its holder is
    // moved aside first.
    if (::access(dated.c_str(), F_OK) == 0 || errno != ENOENT) {
      if (!rename_no_replace(dated, std::filesystem::path(dated.native() + ".bak"))) return;
    }
    if (!rename_no_replace(path(), dated)) return;
    // The open descriptor now writes into the dated copy, until a new file exists.
    detached_ = true;
  }
  // On failure detached_ and size_ stay as they are, so the next write over the limit comes back
  // here.
  reopen();
}

// --- LogPlugin -------------------------------------------------------------

LogPlugin::LogPlugin(Settings settings) : settings_(std::move(settings)) {
  // dispatch calls format unchecked, and calling an empty std::function throws.
  if (!settings_.format) settings_.format = default_format;
}

LogPlugin::~LogPlugin() {
  // The exclusive lock waits until every log call inside dispatch has returned. The comparison
  // leaves a plug-in installed later in place.
  std::unique_lock lock(facade_mutex);
  if (installed == this) installed = nullptr;
}

void LogPlugin::setup(App& app) {
  const auto& context = app.context();
  std::filesystem::path dir;
  if (auto data = user_dirs::data_dir(); data) dir = *data / context.config.identity.identifier / "logs";
  start(dir, context.package.name);
}

void LogPlugin::start(const std::filesystem::path& log_dir, std::string_view app_name) {
  {
    std::lock_guard lock(mutex_);
    for (const auto& target : settings_.targets) {
      if (target.kind == Target::Kind::standard_output) {
        to_stdout_ = true;
        continue;
      }
      if (log_dir.empty()) continue;  // no folder: the file targets stay silent
      (void)posix_file::make_private_dir(log_dir);  // a folder that fails shows in the open below
      auto file = std::make_unique<RotatingFile>(log_dir, target.file_name.value_or(std::string(app_name)),
                                                 settings_.max_file_size, settings_.keep_files);
      if (file->open()) files_.push_back(std::move(file));
    }
  }
  // Taken only after mutex_ is released: log locks facade_mutex and then mutex_, so holding them
  // here in the opposite order could deadlock.
  std::unique_lock lock(facade_mutex);
  installed = this;
}

void LogPlugin::dispatch(std::string_view message, const Metadata& record) {
  // Larger numbers are less severe: at info (3), a debug record (4) is dropped before any
  // formatting.
  if (static_cast<int>(record.level) > static_cast<int>(settings_.level)) return;
  // Formatting runs outside mutex_, so a custom format may be called from several threads at once.
  const std::string line = settings_.format(message, record) + "\n";
  std::lock_guard lock(mutex_);
  if (to_stdout_) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  for (auto& file : files_) file->write(line);
}

bool LogPlugin::invoke(PluginCall& call) {
  static constexpr Named<CommandHandler<LogPlugin>> kCommands[] = {{"log", &LogPlugin::log_from_page}};
  return run_command(*this, kCommands, call);
}

// Nothing is logged unless level, message and line all decode; the first bad one rejects the call
// and returns.
void LogPlugin::log_from_page(PluginCall& call) {
  const Args args(call);
  const auto level = args.decoded("level", level_from_number);
  if (!level) return call.reply->reject(level.error());
  const auto message = args.decoded("message", [](const Json& v) -> std::expected<std::string, std::string> {
    if (!v.is_string()) return std::unexpected(std::string("expected a string"));
    return v.get<std::string>();
  });
  if (!message) return call.reply->reject(message.error());

  // Kept in a local, like file below, because Metadata only points at the text and dispatch must
  // find it alive. Without a location, a window labelled "main" gives "webview:main".
  const std::string target = "webview:" + args.text_if_any("location").value_or(call.window.label());
  const auto file = args.text_if_any("file");
  const auto line = args.optional_integer<std::uint32_t>("line");
  if (!line) return call.reply->reject(line.error());
  dispatch(*message, Metadata{*level, target, file ? file->c_str() : nullptr, *line});
  call.reply->resolve(nullptr);
}

std::unique_ptr<LogPlugin> plugin(Settings settings) { return std::make_unique<LogPlugin>(std::move(settings)); }

}  // namespace shell::log
