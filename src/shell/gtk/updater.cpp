// The updater: checks the release server's manifest, downloads a newer package,
// verifies its minisign signature against the configured public key and replaces
// the program's files with it. Nothing that fails to verify is ever written.
//
// Update manifest (GET on the configured endpoint, HTTPS only):
//   {
//     "version": "1.27.0",                 semantic version, an optional leading "v"
//     "notes": "...",                      optional, shown as the offer's body
//     "pub_date": "2026-12-01T10:00:00Z",  optional
//     "platforms": {
//       "linux-x86_64": {
//         "url": "https://.../tornvale-1.27.0-linux-x86_64.tar.gz",   HTTPS only
//         "signature": "<base64 of the package's .minisig file>"
//       }
//     }
//   }
// The package is a tar.gz of the two program files (see update_package.h).
//
// Commands:
//   check {target?}                 -> null (up to date) or
//                                      {rid, version, currentVersion, date, body, rawJson}
//   download {rid, onEvent}         -> null; the package is downloaded and verified
//   install {rid}                   -> null; a downloaded package is installed
//   download_and_install {rid, onEvent} -> null
// `onEvent` is a channel receiving {event: "Started", data: {contentLength?}},
// {event: "Progress", data: {chunkLength}} for every piece, then {event: "Finished"}.

#include <libsoup/soup.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/args.h"
#include "shell/command_table.h"
#include "shell/glib_ptr.h"
#include "shell/launch_at_login.h"
#include "shell/plugins.h"
#include "shell/plugins/channel.h"
#include "shell/plugins/minisign.h"
#include "shell/plugins/update_package.h"
#include "shell/plugins/update_version.h"

namespace shell::plugins {
namespace {

// Used by check when the call names no target. It must match a key under "platforms" in the
// manifest character for character, since the lookup there is a plain find.
constexpr std::string_view kDefaultTarget = "linux-x86_64";
// 256 MiB, or 268435456 bytes; a package of exactly this size still passes. The limit is tested
// twice: once against the announced length before reading, and again for every piece, because a
// response may announce no length at all.
constexpr std::size_t kMaxPackage = 256u * 1024 * 1024;
// Upper bound for one read. A read may return less, so the number of Progress events can't be
// worked out from the package size.
constexpr gsize kChunkSize = 64 * 1024;

// Updates come only over HTTPS. A test build also takes plain HTTP on 127.0.0.1,
// where its tests run their own release server.
bool acceptable_url(std::string_view url) {
  if (url.starts_with("https://")) return true;
#ifdef TORNVALE_TEST_BUILD
  if (url.starts_with("http://127.0.0.1:")) return true;
#endif
  return false;
}

// Reads a setting from the environment in test builds only. In other builds the result is always
// nullopt, so setup keeps the configured values. A variable that is set but empty counts as not
// set.
std::optional<std::string> test_override(const char* variable) {
#ifdef TORNVALE_TEST_BUILD
  if (const char* v = std::getenv(variable); v != nullptr && v[0] != '\0') return std::string(v);
#else
  (void)variable;
#endif
  return std::nullopt;
}

// One offer made by check. The map in State and a running Download share it, so the pages' later
// calls and the callbacks work on the same object.
struct Update {
  std::uint32_t rid = 0;
  std::string version;
  std::string url;
  std::string signature;  // the .minisig file's text
  // Filled by finish after a plain download has verified and emptied when a new download starts.
  // After a failed second download there is therefore nothing left for install to use.
  std::optional<std::vector<std::uint8_t>> verified;  // the downloaded package, once it has verified
  // True from the moment a request is sent until its Download is destroyed. It keeps two downloads
  // from writing to the same offer and holds off install meanwhile.
  bool busy = false;
};

// Filled once by setup and only read afterwards. An empty executable means the program's location
// could not be found, and install_package refuses to go on.
struct Settings {
  std::string endpoint;
  std::string pubkey;  // base64 of the minisign public-key file
  std::string current_version;
  std::filesystem::path executable;
};

// Everything the asynchronous callbacks need from the plug-in. The plug-in holds the only lasting
// strong reference; pending requests hold weak ones and lock them when they resume, so a request
// never keeps the state alive while it waits.
struct State {
  glib::Object<SoupSession> session;
  std::map<std::uint32_t, std::shared_ptr<Update>> updates;
  std::uint32_t next_rid = 1;
  Settings settings;
  glib::Object<GCancellable> cancellable{g_cancellable_new()};

  // Requests still under way finish with a cancellation error. Their callbacks run later, find
  // that the weak pointer no longer locks, and reject their replies.
  ~State() { g_cancellable_cancel(cancellable.get()); }
};

// One download under way.
struct Download {
  // Weak, so that a download can outlive the plug-in's state without touching it. Each step that
  // needs settings or the cancellable locks it first.
  std::weak_ptr<State> state;
  std::shared_ptr<Update> update;
  std::shared_ptr<Reply> reply;
  Window* window = nullptr;
  // Empty when the caller passed no onEvent; event then does nothing and the download goes on
  // silently.
  std::optional<std::uint32_t> channel;
  // Decides in finish whether the verified bytes are installed at once or kept in the offer for a
  // later install.
  bool install = false;
  glib::Object<SoupMessage> message;
  glib::Object<GInputStream> stream;
  std::vector<std::uint8_t> bytes;

  Download() = default;
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;
  // The one place that clears the flag, so every early return, failure and success frees the offer
  // for another attempt. It dereferences update without a check, so update has to be set before a
  // Download can be destroyed.
  ~Download() { update->busy = false; }
  void event(const Json& message_json) {
    if (channel && window != nullptr) window->run_callback(*channel, message_json);
  }
  void fail(std::string text) { reply->reject(std::move(text)); }
};

std::string soup_failure(std::string_view what, const glib::Error& error) {
  return std::string(what) + ": " + glib::message_of(error);
}

// Where the request ended up after its redirects is checked like where it began.
bool final_url_acceptable(SoupMessage* message) {
  // The message's URI is the address of the last request after redirects. g_uri_to_string
  // allocates a new string, which glib::Text holds until the check is done.
  return acceptable_url(glib::Text(g_uri_to_string(soup_message_get_uri(message))).get());
}

// Builds the string from the decoded length rather than up to a terminator, so a zero byte in the
// decoded data doesn't cut it short.
std::string base64_decoded(const std::string& text) {
  gsize size = 0;
  const glib::Owned<guchar, g_free> bytes(g_base64_decode(text.c_str(), &size));
  return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

class Updater final : public Plugin {
 public:
  Updater() : state_(std::make_shared<State>()) {}

  [[nodiscard]] std::string_view name() const override { return "updater"; }

  // Reads the configuration first and the test overrides after it, so an override wins. Wrongly
  // typed or missing entries are skipped without an error here; they show up when a command needs
  // them.
  void setup(App& app) override {
    const Context& context = app.context();
    Settings& s = state_->settings;
    s.current_version = context.config.identity.version;
    if (const auto it = context.config.plugins.find("updater"); it != context.config.plugins.end()) {
      // Only the first endpoint in the list is used; further entries are ignored.
      if (const auto e = it->find("endpoints"); e != it->end() && e->is_array() && !e->empty() && (*e)[0].is_string()) {
        s.endpoint = (*e)[0].get<std::string>();
      }
      if (const auto k = it->find("pubkey"); k != it->end() && k->is_string()) s.pubkey = k->get<std::string>();
    }
    if (const auto endpoint = test_override("TORNVALE_UPDATER_ENDPOINT")) s.endpoint = *endpoint;
    // End-to-end tests sign their packages with a key pair made at test time.
    if (const auto pubkey = test_override("TORNVALE_UPDATER_PUBKEY")) s.pubkey = *pubkey;
    if (const auto dir = test_override("TORNVALE_UPDATER_INSTALL_DIR")) {
      s.executable = std::filesystem::path(*dir) / update_package::kExecutable;
    } else if (const auto exe = launch_at_login::current_executable()) {
      s.executable = *exe;
    }
  }

  bool invoke(PluginCall& call) override {
    // Both download commands share one template. The flag ends up in Download::install, so the two
    // differ only in what finish does with the verified package.
    static constexpr Named<CommandHandler<Updater>> kCommands[] = {
        {"check", &Updater::check},
        {"download", &Updater::download<false>},
        {"download_and_install", &Updater::download<true>},
        {"install", &Updater::install},
    };
    return run_command(*this, kCommands, call);
  }

 private:
  SoupSession* session() {
    // Created on first use, not in the constructor, because the user agent contains the version
    // that setup fills in.
    if (!state_->session) {
      // An idle connection for half a minute counts as failed; a download that
      // keeps moving may take as long as it needs.
      state_->session.reset(soup_session_new_with_options("timeout", 30u, nullptr));
      soup_session_set_user_agent(state_->session.get(), ("Tornvale/" + state_->settings.current_version).c_str());
    }
    return state_->session.get();
  }

  // Looks up the offer named by the call's rid. On failure it has already rejected the reply, so a
  // caller that gets null must simply return and not answer again.
  std::shared_ptr<Update> find(PluginCall& call) {
    const auto rid = Args(call).id("rid");
    if (!rid) {
      call.reply->reject(rid.error());
      return nullptr;
    }
    if (const auto it = state_->updates.find(*rid); it != state_->updates.end()) return it->second;
    call.reply->reject("unknown update id");
    return nullptr;
  }

  // Sends the manifest request and returns at once; the reply is settled later by the callback,
  // through on_manifest if the fetch worked.
  void check(PluginCall& call) {
    const std::string& endpoint = state_->settings.endpoint;
    if (!acceptable_url(endpoint)) return call.reply->reject("The update endpoint must be an HTTPS address: " + endpoint);
    std::string target = Args(call).text_if_any("target").value_or(std::string(kDefaultTarget));

    glib::Object<SoupMessage> message(soup_message_new("GET", endpoint.c_str()));
    // soup_message_new returns null for an address it can't parse, which the prefix check above
    // doesn't rule out.
    if (!message) return call.reply->reject("The update endpoint is not a valid address: " + endpoint);
    soup_message_headers_append(soup_message_get_request_headers(message.get()), "Accept", "application/json");
    struct Check {
      std::weak_ptr<State> state;
      std::shared_ptr<Reply> reply;
      glib::Object<SoupMessage> message;
      std::string target;
    };
    // Taken before the message moves into the Check, after which the local pointer is empty. The
    // Check keeps its own hold on the message because on_manifest reads the final address and the
    // status from it.
    SoupMessage* sent = message.get();
    auto* pending = new Check{state_, call.reply, std::move(message), std::move(target)};
    soup_session_send_and_read_async(
        session(), sent, G_PRIORITY_DEFAULT, state_->cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes back the Check that was passed as raw callback data, so it is freed on every
          // path out of the callback.
          const std::unique_ptr<Check> c(static_cast<Check*>(data));
          glib::Error error;
          const glib::Bytes body(soup_session_send_and_read_finish(SOUP_SESSION(source), result, glib::out(error)));
          const auto state = c->state.lock();
          if (!body || state == nullptr) {
            c->reply->reject(soup_failure("Failed to fetch the update manifest", error));
          } else {
            on_manifest(*state, *c->reply, c->message.get(), body.get(), c->target);
          }
        },
        pending);
  }

  // Turns the fetched manifest into an offer. The order matters: final address and status are
  // checked before the body is parsed, and an offer is only registered once its version, address
  // and signature field have passed, so a rejected manifest leaves no entry behind.
  static void on_manifest(State& state, Reply& reply, SoupMessage* message, GBytes* body, const std::string& target) {
    if (!final_url_acceptable(message)) {
      return reply.reject("The update manifest was redirected to an address that is not HTTPS");
    }
    const guint status = soup_message_get_status(message);
    if (status != 200) return reply.reject("The update server answered with status " + std::to_string(status));

    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    // With exceptions turned off, malformed JSON gives a discarded value. That value is not an
    // object, so the next check reports it together with a missing version.
    const Json manifest = Json::parse(data, data + size, nullptr, false);
    if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string()) {
      return reply.reject("The update manifest is not valid: it has no version");
    }
    const std::string version = manifest["version"].get<std::string>();
    const auto offered = update_version::parse(version);
    if (!offered) return reply.reject("The update manifest is not valid: " + version + " is not a semantic version");
    const auto current = update_version::parse(state.settings.current_version);
    // Equal or older versions count as up to date: running 1.27.0 and offered 1.27.0 compares as 0
    // and resolves null, while 1.28.0 gives a positive result and goes on. If the running version
    // itself can't be parsed, the comparison is skipped and the manifest's version is offered.
    if (current && update_version::compare(*offered, *current) <= 0) return reply.resolve(nullptr);

    const Json* platform = nullptr;
    if (const auto p = manifest.find("platforms"); p != manifest.end() && p->is_object()) {
      if (const auto t = p->find(target); t != p->end() && t->is_object()) platform = &*t;
    }
    if (platform == nullptr) return reply.reject("The update manifest has no package for " + target);
    const auto url = platform->find("url");
    const auto signature = platform->find("signature");
    if (url == platform->end() || !url->is_string() || signature == platform->end() || !signature->is_string()) {
      return reply.reject("The update manifest is not valid: the package for " + target + " needs a url and a signature");
    }
    // The package address is checked on its own, because an HTTPS manifest could still name a
    // plain HTTP package.
    if (!acceptable_url(url->get<std::string>())) {
      return reply.reject("The update package must come from an HTTPS address");
    }
    std::string signature_text = base64_decoded(signature->get<std::string>());

    // Optional fields reach the page as null when they are absent or not strings, so a malformed
    // note doesn't spoil the offer.
    const auto text = [&](const char* key) {
      const auto it = manifest.find(key);
      return it != manifest.end() && it->is_string() ? Json(it->get<std::string>()) : Json(nullptr);
    };
    auto update = std::make_shared<Update>();
    // Ids start at 1 and are not reused for later offers. Checking twice for the same version
    // gives two separate offers, each with its own download state.
    update->rid = state.next_rid++;
    update->version = version;
    update->url = url->get<std::string>();
    update->signature = std::move(signature_text);
    state.updates.emplace(update->rid, update);
    reply.resolve(Json{{"rid", update->rid},
                       {"version", version},
                       {"currentVersion", state.settings.current_version},
                       {"date", text("pub_date")},
                       {"body", text("notes")},
                       {"rawJson", manifest}});
  }

  // Starts the chain on_response, read_next, on_chunk and finish. A single Download passes through
  // it with one owner at a time: released into a GLib callback as raw data, then wrapped again by
  // the callback.
  template <bool then_install>
  void download(PluginCall& call) {
    const auto update = find(call);
    if (!update) return;
    // Has to come before the Download is made, since destroying a second one would clear the busy
    // flag of the download that is still running.
    if (update->busy) return call.reply->reject("The update is being downloaded already");
    const Json* on_event = Args(call).find("onEvent");
    auto d = std::make_unique<Download>();
    d->state = state_;
    d->update = update;
    d->reply = call.reply;
    d->window = &call.window;
    if (on_event != nullptr) d->channel = channel_id(*on_event);
    d->install = then_install;
    d->message.reset(soup_message_new("GET", update->url.c_str()));
    if (!d->message) return call.reply->reject("The update package address is not valid");
    update->busy = true;
    // Drops an earlier verified package before new bytes arrive, so install can't pick up the old
    // one if this attempt fails.
    update->verified.reset();
    SoupMessage* message = d->message.get();
    soup_session_send_async(session(), message, G_PRIORITY_DEFAULT, state_->cancellable.get(), on_response,
                            d.release());
  }

  // Runs when the response headers are in and the body is still to be read. Address, status and
  // announced size are checked before the page hears "Started".
  static void on_response(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Download> d(static_cast<Download*>(data));
    glib::Error error;
    d->stream.reset(soup_session_send_finish(SOUP_SESSION(source), result, glib::out(error)));
    if (!d->stream) return d->fail(soup_failure("Failed to download the update", error));
    SoupMessage* message = d->message.get();
    if (!final_url_acceptable(message)) {
      return d->fail("The update package was redirected to an address that is not HTTPS");
    }
    const guint status = soup_message_get_status(message);
    if (status != 200) return d->fail("The update server answered with status " + std::to_string(status));

    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    Json started = Json::object();
    // Only a response with a Content-Length has a length to report. For other encodings "Started"
    // carries an empty data object, and the size limit rests on on_chunk alone.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
      const goffset length = soup_message_headers_get_content_length(headers);
      if (length > static_cast<goffset>(kMaxPackage)) return d->fail("The update package is too large");
      started["contentLength"] = length;
    }
    d->event(Json{{"event", "Started"}, {"data", started}});
    read_next(std::move(d));
  }

  // Asks for one more piece and passes ownership on to on_chunk. The raw stream pointer is taken
  // first because release empties d.
  static void read_next(std::unique_ptr<Download> d) {
    const auto state = d->state.lock();
    if (!state) return d->fail("The updater was stopped");
    GInputStream* stream = d->stream.get();
    g_input_stream_read_bytes_async(stream, kChunkSize, G_PRIORITY_DEFAULT, state->cancellable.get(), on_chunk,
                                    d.release());
  }

  static void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Download> d(static_cast<Download*>(data));
    glib::Error error;
    const glib::Bytes bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, glib::out(error)));
    if (!bytes) return d->fail(soup_failure("Failed to download the update", error));
    gsize size = 0;
    const auto* chunk = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes.get(), &size));
    // An empty but valid result means the end of the stream, while a null one is an error. Only
    // the empty one leads on to finish.
    if (size > 0) {
      // Checked before the piece is stored, so the buffer never exceeds the limit: 268400000 bytes
      // held plus a piece of 65536 makes 268465536, which is over 268435456 and ends the download.
      if (d->bytes.size() + size > kMaxPackage) return d->fail("The update package is too large");
      d->bytes.insert(d->bytes.end(), chunk, chunk + size);
      // chunkLength is the size of this piece, not a running total; the page has to add the pieces
      // up.
      d->event(Json{{"event", "Progress"}, {"data", {{"chunkLength", size}}}});
      return read_next(std::move(d));
    }
    // Sent when the last byte has arrived, before the signature is checked. Success or failure is
    // told by the reply alone.
    d->event(Json{{"event", "Finished"}});
    finish(*d);
  }

  // Verifies the whole package first, then stores or installs it. With download_and_install the
  // bytes are not kept in the offer, so a later install on the same rid is rejected as not
  // downloaded.
  static void finish(Download& d) {
    const auto state = d.state.lock();
    if (!state) return d.fail("The updater was stopped");
    const auto verified = verify(state->settings, d.update->signature, d.bytes);
    if (!verified) return d.fail(verified.error());
    if (!d.install) {
      d.update->verified = std::move(d.bytes);
      return d.reply->resolve(nullptr);
    }
    const auto installed = install_package(state->settings, d.bytes);
    if (!installed) return d.fail(installed.error());
    d.reply->resolve(nullptr);
  }

  // The configured key is decoded and parsed on every call, so a bad key first shows up here and
  // not at start-up. The signature comes in already decoded by on_manifest.
  static std::expected<void, std::string> verify(const Settings& settings, const std::string& signature,
                                                 const std::vector<std::uint8_t>& package) {
    const auto key = minisign::parse_public_key(base64_decoded(settings.pubkey));
    if (!key) return std::unexpected(key.error());
    return minisign::verify(*key, signature, package);
  }

  // Callers must have verified the package; this step only unpacks and replaces. Unpacking has to
  // succeed in full before install is called on the program's files.
  static std::expected<void, std::string> install_package(const Settings& settings,
                                                          const std::vector<std::uint8_t>& package) {
    if (settings.executable.empty()) return std::unexpected(std::string("The program's own location is unknown"));
    const auto files = update_package::unpack(package);
    if (!files) return std::unexpected(files.error());
    return update_package::install(*files, settings.executable);
  }

  // Runs to its end within the call, unlike the download commands. It needs an offer whose bytes
  // were stored by a plain download.
  void install(PluginCall& call) {
    const auto update = find(call);
    if (!update) return;
    if (update->busy) return call.reply->reject("The update is being downloaded");
    if (!update->verified) return call.reply->reject("The update has not been downloaded");
    // Verified once more: what is installed is exactly what was signed.
    const auto verified = verify(state_->settings, update->signature, *update->verified);
    if (!verified) return call.reply->reject(verified.error());
    const auto installed = install_package(state_->settings, *update->verified);
    if (!installed) return call.reply->reject(installed.error());
    call.reply->resolve(nullptr);
  }

  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<Plugin> updater() { return std::make_unique<Updater>(); }

}  // namespace shell::plugins
