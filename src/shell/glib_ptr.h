#pragma once

#include <glib-object.h>

#include <memory>

// Owning pointers for GLib's reference-counted and allocated values: each is
// released by its own free function when the pointer goes, so an early return
// cannot leak it and no path releases it twice.
namespace shell::glib {

template <auto Free>
struct Release {
  template <typename T>
  void operator()(T* value) const noexcept {
    Free(value);
  }
};

// A value released with `Free`, for the kinds below and for WebKit's own.
template <typename T, auto Free>
using Owned = std::unique_ptr<T, Release<Free>>;

template <typename T>
using Object = Owned<T, g_object_unref>;  // any GObject: a view, a stream, a message
using Error = Owned<GError, g_error_free>;
using Text = Owned<gchar, g_free>;  // a string GLib allocated for the caller
using Uri = Owned<GUri, g_uri_unref>;
using Bytes = Owned<GBytes, g_bytes_unref>;
using Variant = Owned<GVariant, g_variant_unref>;

// A GError** for a call's error out-parameter; the error, if any, lands in
// `owner` when the call's full expression ends.
class ErrorOut {
 public:
  explicit ErrorOut(Error& owner) : owner_(owner) {}
  ~ErrorOut() { owner_.reset(raw_); }
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  operator GError**() { return &raw_; }

 private:
  Error& owner_;
  GError* raw_ = nullptr;
};

[[nodiscard]] inline ErrorOut out(Error& owner) {
  owner.reset();
  return ErrorOut(owner);
}

// The message of an error, or `fallback` when there is none.
[[nodiscard]] inline const char* message_of(const Error& error, const char* fallback = "unknown error") {
  return error ? error->message : fallback;
}

}  // namespace shell::glib
