/*
 * Turns a log record into one line of compact JSON, appends it to the log, and moves a log that
 * has grown too large into numbered gzip archives. to_line writes the fixed keys itself and hands
 * free-form JSON to append_value, which recurses through arrays and objects and leaves text to
 * append_string and floating-point numbers to append_double. On disk, a writer takes a LogLock,
 * calls rotate_logs_if_needed and then append_line, in that order and under the same lock.
 * Failures come back as text: a fixed phrase for the step, then the cause.
 */
#include "services/log_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/posix_file.h"
#include "common/utf8.h"

namespace log_record {
namespace {

using Json = nlohmann::json;
using posix_file::Fd;
using posix_file::open_retrying;

// Recursion goes as deep as the value is nested. A discarded value, which the parser yields for
// failed input, is written as null so that the line stays valid JSON.
void append_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    // Signed and unsigned integers are kept apart because neither 64-bit type covers the other's
    // range: 18446744073709551615 taken as signed would come out as -1.
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      append_double(out, value.get<double>());
      return;
    case Json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_value(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      // The object map compares std::string keys, i.e. by unsigned bytes: its
      // order is already the ascending UTF-8 byte order, and keys are unique.
      out += '{';
      bool first = true;
      for (const auto& [key, element] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_value(out, element);
      }
      out += '}';
      return;
    }
    // JSON has no byte type, so binary data becomes an array of numbers: the bytes 01 ff give
    // [1,255].
    case Json::value_t::binary: {
      out += '[';
      bool first = true;
      for (const auto byte : value.get_binary()) {
        if (!first) out += ',';
        first = false;
        out += std::to_string(byte);
      }
      out += ']';
      return;
    }
  }
}

std::expected<void, std::string> fail(std::string_view what, std::string cause) {
  return std::unexpected(std::string(what) + cause);
}

// The error number is a parameter so that callers read errno right after the failed call, before
// any string work can change it.
std::expected<void, std::string> fail_os(std::string_view what, int error_number) {
  return fail(what, sys::os_error(error_number));
}

// Any stat failure counts as absent, not only ENOENT. Links are followed, so a dangling link is
// absent too.
bool file_exists(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// One gzip member at level 6 with a bare header: no name, comment or extra
// field, modification time 0.
std::expected<void, std::string> write_gzip(int fd, std::string_view text) {
  z_stream stream{};
  // Adding 16 to the window bits selects the gzip wrapper instead of zlib's own; 15 is the largest
  // window, 32 KiB.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail("Failed to write gzip archive: ", "out of memory");
  }
  gz_header header{};
  header.time = 0;
  header.os = 3;  // Unix
  // The header has to be set after deflateInit2 and before the first deflate call. zlib keeps only
  // the pointer, so `header` must outlive the writing of the header.
  deflateSetHeader(&stream, &header);

  std::array<unsigned char, 1 << 16> out;
  std::size_t offset = 0;
  int status = Z_OK;
  std::expected<void, std::string> result;
  bool finishing = false;
  while (status != Z_STREAM_END) {
    // avail_in is an unsigned int, so the text goes in by pieces of at most 1 GiB: 2.5 GiB is fed
    // as 1, 1 and 0.5. The next piece waits until zlib has used up the last one.
    if (stream.avail_in == 0 && offset < text.size()) {
      const std::size_t chunk = std::min<std::size_t>(text.size() - offset, 1u << 30);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + offset));
      stream.avail_in = static_cast<uInt>(chunk);
      offset += chunk;
    }
    // Z_FINISH is passed once the input is used up, and then in each further round until
    // Z_STREAM_END, since one output buffer may not hold the rest. An empty text finishes at once
    // and still gives a complete gzip member.
    finishing = offset == text.size() && stream.avail_in == 0;
    stream.next_out = out.data();
    stream.avail_out = out.size();
    status = deflate(&stream, finishing ? Z_FINISH : Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR) {
      result = fail("Failed to finalize gzip archive: ", "deflate stream error");
      break;
    }
    // May be 0: zlib can take input in without giving output yet.
    const std::size_t produced = out.size() - stream.avail_out;
    if (auto written = posix_file::write_all(fd, {reinterpret_cast<const char*>(out.data()), produced}); !written) {
      result = fail(finishing ? "Failed to finalize gzip archive: " : "Failed to write gzip archive: ",
                    written.error().description());
      break;
    }
  }
  // The error breaks arrive here as well, so zlib's state is freed whichever way the loop ends.
  deflateEnd(&stream);
  return result;
}

// Counts per thread, not per path or mode: while it is above zero, a further LogLock on this
// thread takes nothing, whichever log it names.
thread_local int locks_held_by_thread = 0;

}  // namespace

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  utf8::for_each_lossy(text, [&](std::string_view piece, bool ascii) {
    if (!ascii) {
      out += piece;
      return;
    }
    const auto c = static_cast<unsigned char>(piece[0]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += static_cast<char>(c);
        }
    }
  });
  out += '"';
}

// Shortest digits that read back as the same double, laid out as a decimal
// with ".0" when it is whole and below 1e16, else with an exponent.
void append_double(std::string& out, double value) {
  // JSON has no way to write infinity or NaN.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Without a precision, to_chars gives the shortest text that reads back the same, such as
  // 1.2345e+03 for 1234.5. Only the digits and the exponent are taken from it; the layout is done
  // below.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes always hold a double
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exp_text = sci.substr(e + 1);
  // from_chars takes a minus sign but no plus sign, so a plus is stepped over.
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exponent);
  // For 1234.5 the digits are 12345 and the exponent is 3, so length is 5, kk is 4 and k is -1:
  // the point goes after the fourth digit.
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // value = 0.DIGITS x 10^kk
  const int k = kk - length;    // exponent of the last digit
  // Whole numbers: 1200 has digits 12, kk 4 and k 2, giving 12, two zeros and ".0". Zero has the
  // single digit 0 and kk 1, so it becomes 0.0. 1e16 has kk 17 and falls through to the exponent
  // form.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 0.00012 has digits 12 and kk -3, so three zeros follow the point. 1e-5 (kk -4) is still
    // written this way, as 0.00001, while 1e-6 (kk -5) takes the exponent form.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // One digit stands before the point, so the exponent is kk - 1: 1.5e300 has kk 301 and is
    // written 1.5e300, without a plus sign.
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

std::string to_text(const nlohmann::json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

// Calendar arithmetic, not gmtime_r: the C library loads the time-zone file on
// its first conversion, which a short-lived host would pay for at every start.
std::string timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day is never negative, even before 1970: one
  // millisecond before the epoch gives 1969-12-31T23:59:59.999Z.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss clock{ms - day};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return buf;
}

// The key order is fixed by the order of these appends, not by sorting. A new key must be put at
// its place in byte order, inside "app" and "runtime" too.
std::string to_line(const Record& r) {
  std::string out;
  out.reserve(256 + r.message.size());
  out += "{\"app\":{\"identifier\":";
  append_string(out, r.app.identifier);
  out += ",\"name\":";
  append_string(out, r.app.name);
  out += ",\"version\":";
  append_string(out, r.app.version);
  out += "},\"context\":";
  if (r.context != nullptr) {
    append_value(out, *r.context);
  } else {
    out += "{}";
  }
  out += ",\"event\":";
  append_string(out, r.event);
  out += ",\"fields\":";
  if (r.fields != nullptr) {
    append_value(out, *r.fields);
  } else {
    out += "{}";
  }
  out += ",\"level\":";
  append_string(out, r.level);
  out += ",\"message\":";
  append_string(out, r.message);
  out += ",\"runtime\":{\"arch\":\"x86_64\",\"desktop_shell\":";
  out += r.desktop_shell ? "true" : "false";
  out += ",\"os\":\"linux\",\"release\":true},\"schema_version\":1,\"source\":";
  if (r.source) {
    append_string(out, *r.source);
  } else {
    out += "null";
  }
  out += ",\"timestamp\":\"";
  out += timestamp(r.time);
  out += "\"}\n";
  return out;
}

std::filesystem::path archive_path(const std::filesystem::path& current, int n) {
  return std::filesystem::path(current.native() + "." + std::to_string(n) + ".gz");
}

// The current log is emptied last, so an error in an earlier step returns with its text still in
// place.
std::expected<void, std::string> rotate_logs_if_needed(const std::filesystem::path& current,
                                                       const RotationOptions& options) {
  struct stat st;
  if (::stat(current.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail_os("Failed to read log file metadata: ", errno);
  }
  // A log exactly at the threshold rotates. The size is taken before the coming line is added, so
  // a file can pass the threshold by that line.
  if (static_cast<std::uintmax_t>(st.st_size) < options.rotate_at) return {};

  const auto oldest = archive_path(current, kArchives);
  if (file_exists(oldest) && ::unlink(oldest.c_str()) != 0 && !options.ignore_remove_failure) {
    return fail_os("Failed to remove oldest rotated log: ", errno);
  }
  // Runs from high to low so that each target name is already vacated: 9 moves to 10, then 8 to 9,
  // down to 1 to 2. The other way round, rename would overwrite the next archive. Gaps in the
  // numbering are skipped.
  for (int n = kArchives - 1; n >= 1; --n) {
    const auto from = archive_path(current, n);
    if (!file_exists(from)) continue;
    if (::rename(from.c_str(), archive_path(current, n + 1).c_str()) != 0) {
      return fail_os("Failed to shift rotated log file: ", errno);
    }
  }

  std::string text;
  {
    Fd in(open_retrying(current.c_str(), O_RDONLY));
    if (in.get() < 0) return fail_os("Failed to read log file for compression: ", errno);
    auto read = posix_file::read_all(in.get());
    if (!read) return fail("Failed to read log file for compression: ", read.error().description());
    text = std::move(*read);
  }

  {
    Fd out(open_retrying(archive_path(current, 1).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (out.get() < 0) return fail_os("Failed to create gzip archive: ", errno);
    if (auto written = write_gzip(out.get(), text); !written) return written;
    // Closed by hand because close can still report a write error, and the log must not be emptied
    // after one.
    if (::close(out.release()) != 0) return fail_os("Failed to finalize gzip archive: ", errno);
  }

  // Empties the same file instead of replacing it, so an existing log keeps its permission bits.
  const int truncated = open_retrying(current.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (truncated < 0) return fail_os("Failed to truncate log file after rotation: ", errno);
  ::close(truncated);
  return {};
}

std::expected<void, std::string> append_line(const std::filesystem::path& path, std::string_view line) {
  // O_APPEND puts each write at the current end of the file, also after a rotation has emptied it.
  Fd fd(open_retrying(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600));
  if (fd.get() < 0) return fail_os("Failed to open log file: ", errno);
  // The mode given to open counts only when the file is created.
  posix_file::restrict_to_owner(fd.get());
  if (auto written = posix_file::write_all(fd.get(), line); !written) {
    return fail("Failed to write log entry: ", written.error().description());
  }
  return {};
}

LogLock::LogLock(const std::filesystem::path& current, Mode mode) {
  // A thread that already holds the lock (a crash record written from inside
  // an append) must not wait for itself.
  if (locks_held_by_thread > 0) return;
  const std::string lock_path = current.native() + ".lock";
  // Each LogLock opens the lock file anew, and flock belongs to that opening, so two threads of
  // one process shut each other out just as two processes do.
  fd_ = open_retrying(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd_ < 0) return;
  int rc;
  // A signal can interrupt the wait for the lock; that is no failure, so the wait starts again.
  do {
    rc = ::flock(fd_, mode == Mode::exclusive ? LOCK_EX : LOCK_SH);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd_);
    // Makes held() false and keeps the destructor from closing the descriptor a second time.
    fd_ = -1;
    return;
  }
  // Only the object that really took the flock counts, so the end of a nested one leaves the
  // counter alone.
  outer_ = true;
  ++locks_held_by_thread;
}

// Must run on the thread that built the object, since the counter it lowers is per thread.
LogLock::~LogLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the flock
  if (outer_) --locks_held_by_thread;
}

}  // namespace log_record
