#pragma once

// A real HTTP server on 127.0.0.1 for tests: libsoup's SoupServer on a thread and
// main context of its own, so that handlers can hold a response back while the
// test's main loop goes on.

#include <libsoup/soup.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace test_host {

class LoopbackServer {
 public:
  // Runs on the server's thread.
  using Handler = std::function<void(SoupServerMessage*, const std::string& path)>;

  LoopbackServer() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::mutex m;
    std::unique_lock lock(m);
    std::condition_variable ready;
    thread_ = std::thread([&] {
      g_main_context_push_thread_default(context_);
      server_ = soup_server_new(nullptr, nullptr);
      soup_server_add_handler(server_, nullptr, on_request, this, nullptr);
      GError* error = nullptr;
      if (soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      } else {
        g_error_free(error);
      }
      {
        std::lock_guard inner(m);
        started_ = true;
      }
      ready.notify_one();
      g_main_loop_run(loop_);
      soup_server_disconnect(server_);
      g_object_unref(server_);
      g_main_context_pop_thread_default(context_);
    });
    ready.wait(lock, [&] { return started_; });
  }

  ~LoopbackServer() {
    // Quit from inside the loop: a quit before the loop has started would be lost.
    post([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void on(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
  }

  // Runs `work` on the server's thread (to resume a held-back response).
  void post(std::function<void()> work) {
    auto* w = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        w, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  [[nodiscard]] int requests() const { return requests_.load(); }

 private:
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
    auto* s = static_cast<LoopbackServer*>(self);
    ++s->requests_;
    Handler handler;
    {
      std::lock_guard lock(s->mutex_);
      if (const auto it = s->handlers_.find(path); it != s->handlers_.end()) handler = it->second;
    }
    if (handler) {
      handler(msg, path);
    } else {
      soup_server_message_set_status(msg, 404, nullptr);
    }
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  SoupServer* server_ = nullptr;
  std::thread thread_;
  bool started_ = false;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
};

}  // namespace test_host
