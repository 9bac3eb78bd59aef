// The HTTP client of the front end: every server request of the page goes out here,
// over libsoup 3 on the GTK main loop, with the system's certificate store
// (glib-networking's default TLS database).
//
// Protocol with web/src/platform/http.ts (one request, one resource id "rid"):
//
//   fetch {method, url, headers: [[name, value], ...], body: base64 | null, connectTimeout: ms | null}
//       -> rid. Checks the URL against the scope and builds the request; nothing is sent yet.
//          A URL outside the scope is refused with "url not allowed on the configured scope: " + URL
//          (error texts show URLs without user info, query and fragment: the page logs them).
//   fetch_send {rid}
//       -> {status, statusText, headers: [[name, value], ...], url: final URL after redirects, rid}
//          once the response head has arrived. connectTimeout bounds the time until then.
//   fetch_read_body {rid}
//       -> {chunk: bytes, done: false} for each piece of the body (whatever has arrived, up
//          to a mebibyte), in order; {chunk: "", done: true} at its end, after which the rid is gone.
//          A body that decodes to more than kMaxResponseBytes fails with
//          "Response too large: more than 64 MiB (" + URL + ")" and its rid is gone.
//   fetch_cancel {rid}       -> null. Aborts the request; a waiting fetch_send rejects "Request cancelled".
//   fetch_cancel_body {rid}  -> null. Drops the rest of the body and the rid.
//
// Every request fails with "Request timed out: " + URL once the server has sent
// nothing for kIoTimeoutSeconds: while connecting, while the answer is awaited,
// and between two pieces of its body (libsoup's own I/O timeout).
//
// A request body comes as base64 (the page's arguments are JSON text); a response
// chunk is a byte value of the answer, which the window host hands the page as
// base64 text without writing it into the answer's JSON. Failures are plain texts
// that the page turns into TypeErrors.

#include <libsoup/soup.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/args.h"
#include "shell/command_table.h"
#include "shell/glib_ptr.h"
#include "shell/plugins.h"
#include "shell/url_scope.h"

namespace shell::plugins {
namespace {

// Every chunk is one round trip over the bridge, whose fixed cost outweighs the
// encoding of a large piece; a read still answers with whatever has arrived.
constexpr gsize kChunkSize = 1024 * 1024;

// A slow server may take its time, but one that sends nothing for half a minute
// is taken for gone: else a server that accepts and never answers holds the
// screen that waits for it for good.
constexpr guint kIoTimeoutSeconds = 30;

// What one answer may weigh once decoded (a small gzip answer can inflate to
// gigabytes, and the page holds a body whole). An organization's full page of
// 5,000 items weighs about 4.5 MiB, 11 MiB with a kilobyte of notes in each.
constexpr std::uint64_t kMaxResponseBytes = 64u * 1024 * 1024;

guint io_timeout_seconds() {
#ifdef TORNVALE_TEST_BUILD
  // Tests meet a silent server without waiting the shipped half minute.
  if (const char* v = std::getenv("TORNVALE_HTTP_TIMEOUT_SECONDS"); v != nullptr) {
    const guint64 seconds = g_ascii_strtoull(v, nullptr, 10);
    if (seconds > 0 && seconds <= 3600) return static_cast<guint>(seconds);
  }
#endif
  return kIoTimeoutSeconds;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (const unsigned char c : s) {
    if (g_ascii_isalnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

bool is_header_value(std::string_view s) {
  for (const unsigned char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// The URL as error texts name it: without user name, password, query and fragment,
// which may carry secrets or e-mail addresses (the page logs these texts).
std::string shown_url(GUri* uri) {
  return glib::Text(g_uri_to_string_partial(
                        uri, static_cast<GUriHideFlags>(G_URI_HIDE_USERINFO | G_URI_HIDE_QUERY | G_URI_HIDE_FRAGMENT)))
      .get();
}

// One request and, once it is answered, its response body.
struct Fetch {
  std::uint32_t rid = 0;
  std::string url;  // as error texts show it
  glib::Object<GCancellable> cancellable{g_cancellable_new()};
  glib::Object<SoupMessage> message;
  glib::Object<GInputStream> body;
  std::vector<std::uint8_t> buffer;  // the body's next read lands here, and goes to the page as it is
  std::uint64_t received = 0;        // decoded body bytes read so far
  std::optional<Scope> command_scope, global_scope;
  std::string refused_url;  // a redirect target outside the scope
  guint timeout_ms = 0;
  guint timeout_source = 0;
  bool timed_out = false;
  bool sent = false;
  bool reading = false;

  Fetch() = default;
  Fetch(const Fetch&) = delete;
  Fetch& operator=(const Fetch&) = delete;
  ~Fetch() {
    if (timeout_source != 0) g_source_remove(timeout_source);
    if (message) g_signal_handlers_disconnect_by_data(message.get(), this);
  }
  void cancel() {
    g_cancellable_cancel(cancellable.get());
    if (body) g_input_stream_close(body.get(), nullptr, nullptr);
  }
};

struct State {
  glib::Object<SoupSession> session;
  std::map<std::uint32_t, std::shared_ptr<Fetch>> fetches;
  std::uint32_t next_rid = 1;

  ~State() {
    for (auto& [_, fetch] : fetches) fetch->cancel();
  }
  void drop(std::uint32_t rid) { fetches.erase(rid); }
};

// What an asynchronous step carries: the request it belongs to, the call waiting
// for it, and the table (which may be gone when the plug-in was destroyed meanwhile).
struct Pending {
  std::weak_ptr<State> state;
  std::shared_ptr<Fetch> fetch;
  std::shared_ptr<Reply> reply;
};

std::string failure_text(const Fetch& fetch, const GError* error, std::string_view what) {
  if (!fetch.refused_url.empty()) return "url not allowed on the configured scope: " + fetch.refused_url;
  if (fetch.timed_out || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    return "Request timed out: " + fetch.url;
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return "Request cancelled";
  return std::string(what) + " (" + fetch.url + "): " + (error != nullptr ? error->message : "unknown error");
}

Json header_list(SoupMessageHeaders* headers) {
  Json out = Json::array();
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) out.push_back(Json::array({name, value}));
  return out;
}

class Http final : public Plugin {
 public:
  Http() : state_(std::make_shared<State>()) {}

  [[nodiscard]] std::string_view name() const override { return "http"; }

  void setup(App& app) override {
    const auto& id = app.context().config.identity;
    user_agent_ = id.product_name + "/" + id.version;
  }

  bool invoke(PluginCall& call) override {
    static constexpr Named<CommandHandler<Http>> kCommands[] = {
        {"fetch", &Http::fetch},
        {"fetch_send", &Http::with_fetch<&Http::send>},
        {"fetch_read_body", &Http::with_fetch<&Http::read>},
        {"fetch_cancel", &Http::with_fetch<&Http::cancel>},
        {"fetch_cancel_body", &Http::with_fetch<&Http::cancel>},
    };
    return run_command(*this, kCommands, call);
  }

 private:
  SoupSession* session() {
    if (!state_->session) {
      state_->session.reset(soup_session_new_with_options("timeout", io_timeout_seconds(), nullptr));
      if (!user_agent_.empty()) soup_session_set_user_agent(state_->session.get(), user_agent_.c_str());
    }
    return state_->session.get();
  }

  // Runs `Action` on the request the call's "rid" names.
  template <void (Http::*Action)(const std::shared_ptr<Fetch>&, std::shared_ptr<Reply>)>
  void with_fetch(PluginCall& call) {
    const auto rid = Args(call).id("rid");
    if (!rid) return call.reply->reject(rid.error());
    const auto it = state_->fetches.find(*rid);
    if (it == state_->fetches.end()) return call.reply->reject("unknown HTTP request id " + std::to_string(*rid));
    const auto fetch = it->second;  // the action may drop it from the table
    (this->*Action)(fetch, call.reply);
  }

  void cancel(const std::shared_ptr<Fetch>& f, std::shared_ptr<Reply> reply) {
    f->cancel();
    state_->drop(f->rid);
    reply->resolve(nullptr);
  }

  void fetch(PluginCall& call) {
    const Args args(call);
    const Json& a = call.args;
    const std::string url = args.text_if_any("url").value_or("");
    const std::string method = args.find("method") ? args.text_if_any("method").value_or("") : "GET";
    if (!is_token(method)) return call.reply->reject("invalid HTTP method");

    glib::Error error;
    const glib::Uri uri(g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), glib::out(error)));
    if (!uri) return call.reply->reject("invalid URL: " + std::string(error->message));
    const std::string scheme = g_uri_get_scheme(uri.get());
    if (scheme != "http" && scheme != "https") return call.reply->reject("scheme " + scheme + " not supported");
    // Refused before any connection is made.
    if (!url_scope_allows(call.command_scope, call.global_scope, url)) {
      return call.reply->reject("url not allowed on the configured scope: " + shown_url(uri.get()));
    }

    auto f = std::make_shared<Fetch>();
    f->url = shown_url(uri.get());
    f->message.reset(soup_message_new_from_uri(method.c_str(), uri.get()));

    SoupMessageHeaders* headers = soup_message_get_request_headers(f->message.get());
    if (const auto h = a.find("headers"); h != a.end() && !h->is_null()) {
      if (!h->is_array()) return call.reply->reject("invalid headers: expected a list of name and value pairs");
      for (const Json& pair : *h) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
          return call.reply->reject("invalid headers: expected a list of name and value pairs");
        }
        const auto& header = pair[0].get_ref<const std::string&>();
        const auto& value = pair[1].get_ref<const std::string&>();
        if (!is_token(header)) return call.reply->reject("invalid header name: " + header);
        if (!is_header_value(value)) return call.reply->reject("invalid value for header " + header);
        soup_message_headers_append(headers, header.c_str(), value.c_str());
      }
    }
    if (const auto b = a.find("body"); b != a.end() && !b->is_null()) {
      if (!b->is_string()) return call.reply->reject("invalid body: expected base64 text");
      gsize size = 0;
      guchar* bytes = g_base64_decode(b->get_ref<const std::string&>().c_str(), &size);
      const glib::Bytes body(g_bytes_new_take(bytes, size));
      // The Content-Type, if any, is among the page's headers already.
      soup_message_set_request_body_from_bytes(f->message.get(), nullptr, body.get());
    }
    const auto timeout = args.optional_integer<guint>("connectTimeout");
    if (!timeout) return call.reply->reject(timeout.error());
    f->timeout_ms = timeout->value_or(0);

    // Every redirect target passes the same scope before libsoup connects to it.
    if (call.command_scope != nullptr) f->command_scope = *call.command_scope;
    if (call.global_scope != nullptr) f->global_scope = *call.global_scope;
    g_signal_connect(f->message.get(), "restarted", G_CALLBACK(on_restarted), f.get());

    f->rid = state_->next_rid++;
    state_->fetches.emplace(f->rid, f);
    call.reply->resolve(f->rid);
  }

  void send(const std::shared_ptr<Fetch>& f, std::shared_ptr<Reply> reply) {
    if (f->sent) return reply->reject("request " + std::to_string(f->rid) + " was sent already");
    f->sent = true;
    if (f->timeout_ms > 0) {
      f->timeout_source = g_timeout_add_full(
          G_PRIORITY_DEFAULT, f->timeout_ms,
          [](gpointer data) -> gboolean {
            auto* fetch = static_cast<Fetch*>(data);
            fetch->timeout_source = 0;
            fetch->timed_out = true;
            g_cancellable_cancel(fetch->cancellable.get());
            return G_SOURCE_REMOVE;
          },
          f.get(), nullptr);  // removed by the Fetch's destructor or when the head arrives
    }
    auto* pending = new Pending{state_, f, std::move(reply)};
    soup_session_send_async(session(), f->message.get(), G_PRIORITY_DEFAULT, f->cancellable.get(), on_sent, pending);
  }

  static void on_restarted(SoupMessage* message, gpointer data) {
    auto* f = static_cast<Fetch*>(data);
    GUri* uri = soup_message_get_uri(message);
    const glib::Text url(g_uri_to_string(uri));
    const auto scope = [](const std::optional<Scope>& s) { return s ? &*s : nullptr; };
    if (!url_scope_allows(scope(f->command_scope), scope(f->global_scope), url.get())) {
      f->refused_url = shown_url(uri);
      g_cancellable_cancel(f->cancellable.get());
    }
  }

  static void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    Fetch& f = *p->fetch;
    if (f.timeout_source != 0) {
      g_source_remove(f.timeout_source);
      f.timeout_source = 0;
    }
    glib::Error error;
    glib::Object<GInputStream> stream(soup_session_send_finish(SOUP_SESSION(source), result, glib::out(error)));
    const auto state = p->state.lock();
    if (!stream || state == nullptr || g_cancellable_is_cancelled(f.cancellable.get())) {
      p->reply->reject(failure_text(f, error.get(), "error sending request"));
      if (state != nullptr) state->drop(f.rid);
      return;
    }
    f.body = std::move(stream);
    SoupMessage* message = f.message.get();
    const glib::Text final_url(g_uri_to_string(soup_message_get_uri(message)));
    const char* reason = soup_message_get_reason_phrase(message);
    p->reply->resolve(Json{
        {"status", soup_message_get_status(message)},
        {"statusText", reason != nullptr ? reason : ""},
        {"headers", header_list(soup_message_get_response_headers(message))},
        {"url", final_url.get()},
        {"rid", f.rid},
    });
  }

  void read(const std::shared_ptr<Fetch>& f, std::shared_ptr<Reply> reply) {
    if (!f->body) return reply->reject("request " + std::to_string(f->rid) + " has no response yet");
    if (f->reading) return reply->reject("a body read of request " + std::to_string(f->rid) + " is under way");
    f->reading = true;
    f->buffer.resize(kChunkSize);
    auto* pending = new Pending{state_, f, std::move(reply)};
    // The Pending keeps the Fetch, and with it the buffer, alive until the read ends.
    g_input_stream_read_async(f->body.get(), f->buffer.data(), kChunkSize, G_PRIORITY_DEFAULT, f->cancellable.get(),
                              on_read, pending);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    Fetch& f = *p->fetch;
    f.reading = false;
    glib::Error error;
    const gssize size = g_input_stream_read_finish(G_INPUT_STREAM(source), result, glib::out(error));
    const auto state = p->state.lock();
    if (size < 0) {
      p->reply->reject(failure_text(f, error.get(), "error reading a response body"));
      if (state != nullptr) state->drop(f.rid);
      return;
    }
    f.received += static_cast<std::uint64_t>(size);
    if (size == 0) {
      p->reply->resolve(Json{{"chunk", ""}, {"done", true}});
      if (state != nullptr) state->drop(f.rid);
    } else if (f.received > kMaxResponseBytes) {
      p->reply->reject("Response too large: more than " + std::to_string(kMaxResponseBytes / (1024 * 1024)) + " MiB (" +
                       f.url + ")");
      f.cancel();
      if (state != nullptr) state->drop(f.rid);
    } else {
      f.buffer.resize(static_cast<std::size_t>(size));
      p->reply->resolve(Json{{"chunk", Json::binary(std::exchange(f.buffer, {}))}, {"done", false}});
    }
  }

  std::shared_ptr<State> state_;
  std::string user_agent_;
};

}  // namespace

std::unique_ptr<Plugin> http() { return std::make_unique<Http>(); }

}  // namespace shell::plugins
