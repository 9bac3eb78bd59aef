// The HTTP plug-in through its Plugin::invoke interface, against a real server on
// 127.0.0.1, on a real GLib main loop.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "common/base64.h"
#include "shell/plugins.h"
#include "support/main_loop.h"
#include "support/loopback_server.h"

namespace {

using shell::Json;
using test_host::Answer;

// Any https address is admitted, but plain http only for localhost and 127.0.0.1. The IPv6
// loopback [::1] is left out on purpose: the refusal tests use it as a local address outside the
// scope.
const shell::Scope kServerScope{
    {{{"url", "https://**"}}, {{"url", "http://localhost:*"}}, {{"url", "http://127.0.0.1:*"}}},
    {},
};

// Encodes with GLib, not with common/base64.h, so that the Base64 test compares two independent
// encoders.
std::string b64(std::string_view s) {
  gchar* t = g_base64_encode(reinterpret_cast<const guchar*>(s.data()), s.size());
  std::string out(t);
  g_free(t);
  return out;
}

// A body chunk: bytes, which the window host hands the page as base64 text.
std::string chunk_text(const Json& chunk) {
  // get_binary() throws on any other JSON type, so a chunk delivered as text would fail the test
  // here.
  const auto& bytes = chunk.get_binary();
  return {bytes.begin(), bytes.end()};
}

// The decoded length is passed on explicitly because the bytes may contain NULs.
std::string unb64(const std::string& s) {
  gsize n = 0;
  guchar* d = g_base64_decode(s.c_str(), &n);
  std::string out(reinterpret_cast<char*>(d), n);
  g_free(d);
  return out;
}

// `n` zero bytes as one gzip stream: a small answer that inflates to `n` bytes.
std::string gzip_of_zeros(std::size_t n) {
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9);
  GOutputStream* memory = g_memory_output_stream_new_resizable();
  GOutputStream* out = g_converter_output_stream_new(memory, G_CONVERTER(compressor));
  const std::string zeros(1024 * 1024, '\0');
  // Writes at most 1 MiB at a time: 64 MiB + 1 takes 64 full pieces and then one of a single byte.
  for (std::size_t left = n; left > 0;) {
    const std::size_t piece = std::min(left, zeros.size());
    EXPECT_TRUE(g_output_stream_write_all(out, zeros.data(), piece, nullptr, nullptr, nullptr));
    left -= piece;
  }
  // Closing makes the compressor write its remaining output and the gzip trailer; read earlier,
  // the stream would be cut short.
  EXPECT_TRUE(g_output_stream_close(out, nullptr, nullptr));
  const auto* data = static_cast<const char*>(g_memory_output_stream_get_data(G_MEMORY_OUTPUT_STREAM(memory)));
  // The bytes belong to the memory stream, so they are copied out before it is released.
  std::string gzip(data, g_memory_output_stream_get_data_size(G_MEMORY_OUTPUT_STREAM(memory)));
  g_object_unref(out);
  g_object_unref(memory);
  g_object_unref(compressor);
  return gzip;
}

// Answers with what it received: method, headers (lower-cased names) and body.
void echo(SoupServerMessage* msg, const std::string&) {
  Json headers = Json::object();
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(msg));
  const char *name, *value;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    gchar* lower = g_ascii_strdown(name, -1);
    // Lower-casing lets the tests look a header up by one spelling. If a name is repeated, the
    // last value wins.
    headers[lower] = value;
    g_free(lower);
  }
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  const Json out{{"method", soup_server_message_get_method(msg)},
                 {"headers", headers},
                 {"body", b64(std::string_view(data == nullptr ? "" : data, size))}};
  g_bytes_unref(bytes);
  const std::string text = out.dump();
  soup_server_message_set_status(msg, 200, nullptr);
  // The same name is appended twice so that a client that merges or drops repeated headers is
  // noticed.
  soup_message_headers_append(soup_server_message_get_response_headers(msg), "X-Multi", "a");
  soup_message_headers_append(soup_server_message_get_response_headers(msg), "X-Multi", "b");
  // Copied by libsoup, since `text` is gone when the handler returns; the handlers with string
  // literals can use SOUP_MEMORY_STATIC.
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
}

// Gives each test a new server, window and plug-in. The handlers registered in SetUp run on the
// server's thread while the test drives the plug-in from the GLib main loop, so anything both
// sides use must be filled before the request or reached through server.post.
class HttpPlugin : public testing::Test {
 protected:
  void SetUp() override {
    server.on("/echo", echo);
    server.on("/teapot", [](SoupServerMessage* msg, const std::string&) {
      soup_server_message_set_status(msg, 418, "I'm a teapot");
      soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "short and stout", 15);
    });
    server.on("/redirect", [](SoupServerMessage* msg, const std::string&) {
      soup_server_message_set_redirect(msg, 302, "/echo");
    });
    server.on("/to-v6", [this](SoupServerMessage* msg, const std::string&) {
      // The target is an absolute address on [::1], which kServerScope does not admit, so the
      // plug-in has to check the scope again while following the redirect.
      const std::string target = "http://[::1]:" + std::to_string(server.port()) + "/echo";
      soup_server_message_set_redirect(msg, 302, target.c_str());
    });
    server.on("/big", [this](SoupServerMessage* msg, const std::string&) {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_COPY, big.data(), big.size());
    });
    // The first n bytes of the big body: /bytes?n=...
    server.on("/bytes", [this](SoupServerMessage* msg, const std::string&) {
      const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
      // Skips the "n=" in front of the number: "n=256" gives 256. The value must not exceed
      // big.size(), as that many bytes are copied from it.
      const std::size_t n = std::stoul(std::string(query).substr(2));
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_COPY, big.data(), n);
    });
    // Sends its first chunk, then holds the rest back until the test releases it.
    server.on("/stream", [this](SoupServerMessage* msg, const std::string&) {
      soup_server_message_set_status(msg, 200, nullptr);
      // Chunked encoding announces no length, so the client cannot take "first|" for the whole
      // body and has to wait for more.
      soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg), SOUP_ENCODING_CHUNKED);
      soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_STATIC, "first|", 6);
      held = msg;
    });
    // Never answers while the test runs.
    server.on("/hang", [this](SoupServerMessage* msg, const std::string&) {
      soup_server_message_pause(msg);
      hung = msg;
    });
    // A gzip answer that inflates to /inflate?n=... bytes.
    server.on("/inflate", [this](SoupServerMessage* msg, const std::string&) {
      const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
      // at() throws for a size that was not prepared, so the test must put the gzip stream into
      // `inflating` before it asks for it.
      const std::string& gzip = inflating.at(std::stoul(std::string(query).substr(2)));
      soup_server_message_set_status(msg, 200, nullptr);
      soup_message_headers_append(soup_server_message_get_response_headers(msg), "Content-Encoding", "gzip");
      soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, gzip.data(), gzip.size());
    });
    // Larger than two reads of the plug-in, so that it arrives in pieces; every byte value occurs.
    for (int i = 0; i < 2'600'001; ++i) big.push_back(static_cast<char>((i * 7) % 251 + (i / 251) % 5));
  }

  Answer call(std::string_view command, const Json& args) {
    return test_host::call(*plugin, window, command, args, &kServerScope);
  }

  // fetch + fetch_send; the answer of fetch_send.
  Answer send(const Json& request) {
    // `fetch` only registers the request and returns its rid; `fetch_send` starts it and waits for
    // the head. If the first step fails, its error is returned, so callers see a refusal from
    // either step in the same way.
    const Answer rid = call("fetch", request);
    if (!rid.ok) return rid;
    return call("fetch_send", {{"rid", rid.value}});
  }

  // Reads until an answer says done. `chunks` receives the number of answers that carried data:
  // two chunks and then done gives 2. A failed read is reported and ends the loop with what had
  // arrived so far.
  std::string read_all(const Json& rid, int* chunks = nullptr) {
    std::string body;
    for (int n = 0;; ++n) {
      const Answer a = call("fetch_read_body", {{"rid", rid}});
      EXPECT_TRUE(a.ok) << a.value;
      if (!a.ok || a.value["done"].get<bool>()) {
        if (chunks != nullptr) *chunks = n;
        return body;
      }
      body += chunk_text(a.value["chunk"]);
    }
  }

  // Members are built from top to bottom and destroyed in reverse: the window needs the app, and
  // the plug-in goes away before the window, the app and the server it talks to.
  test_host::LoopbackServer server;
  test_host::TestApp app;
  test_host::TestWindow window{app};
  std::unique_ptr<shell::Plugin> plugin = shell::plugins::http();
  std::string big;
  std::map<std::size_t, std::string> inflating;  // filled before the requests, read on the server's thread
  SoupServerMessage* held = nullptr;  // touched on the server's thread only
  SoupServerMessage* hung = nullptr;
};

TEST_F(HttpPlugin, SendsMethodHeadersAndBodyAndReturnsTheAnswer) {
  // The length is given because the text starts with a NUL, which would otherwise make it empty.
  // NUL, 0xff and CRLF show that the body is carried as bytes and not as text.
  const std::string binary("\x00\xff\x7f{\"a\":1}\r\n", 12);
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
    SCOPED_TRACE(method);
    // GET is sent without a body, and the echo must then come back with an empty one.
    const bool with_body = std::string_view(method) != "GET";
    Json request{{"method", method},
                 {"url", server.url("/echo?q=1")},
                 {"headers", Json::array({Json::array({"Content-Type", "application/octet-stream"}),
                                          Json::array({"Authorization", "Bearer t0k"})})}};
    if (with_body) request["body"] = b64(binary);
    const Answer head = send(request);
    ASSERT_TRUE(head.ok) << head.value;
    EXPECT_EQ(head.value["status"], 200);
    EXPECT_EQ(head.value["statusText"], "OK");
    EXPECT_EQ(head.value["url"], server.url("/echo?q=1"));
    int multi = 0;
    for (const Json& h : head.value["headers"]) {
      if (h[0] == "X-Multi") ++multi;
    }
    EXPECT_EQ(multi, 2) << "repeated headers stay apart";

    // The body is JSON written by echo, so these checks compare what reached the server, not what
    // the plug-in claims to have sent.
    const Json echoed = Json::parse(read_all(head.value["rid"]));
    EXPECT_EQ(echoed["method"], method);
    EXPECT_EQ(echoed["headers"]["authorization"], "Bearer t0k");
    EXPECT_EQ(echoed["headers"]["content-type"], "application/octet-stream");
    EXPECT_EQ(unb64(echoed["body"]), with_body ? binary : "");
  }
}

TEST_F(HttpPlugin, NonSuccessStatusIsAnAnswerNotAFailure) {
  const Answer head = send({{"url", server.url("/teapot")}});
  ASSERT_TRUE(head.ok) << head.value;
  EXPECT_EQ(head.value["status"], 418);
  EXPECT_EQ(head.value["statusText"], "I'm a teapot");
  EXPECT_EQ(read_all(head.value["rid"]), "short and stout");
}

TEST_F(HttpPlugin, FollowsRedirectsAndReportsTheFinalUrl) {
  const Answer head = send({{"method", "GET"}, {"url", server.url("/redirect")}});
  ASSERT_TRUE(head.ok) << head.value;
  EXPECT_EQ(head.value["status"], 200);
  EXPECT_EQ(head.value["url"], server.url("/echo"));
}

TEST_F(HttpPlugin, RefusesARedirectOutOfTheScope) {
  const Answer head = send({{"url", server.url("/to-v6")}});
  EXPECT_FALSE(head.ok);
  EXPECT_EQ(head.value, "url not allowed on the configured scope: http://[::1]:" + std::to_string(server.port()) + "/echo");
  // One request, the redirect itself: its target was never asked for.
  EXPECT_EQ(server.requests(), 1);
}

TEST_F(HttpPlugin, LargeBodyArrivesWholeInSeveralChunks) {
  const Answer head = send({{"url", server.url("/big")}});
  ASSERT_TRUE(head.ok) << head.value;
  // More than one chunk is required, since a plug-in that gathered the whole body first would also
  // return the right bytes.
  int chunks = 0;
  EXPECT_EQ(read_all(head.value["rid"], &chunks), big);
  EXPECT_GT(chunks, 1);
  // The rid is gone after the end of the body.
  EXPECT_FALSE(call("fetch_read_body", {{"rid", head.value["rid"]}}).ok);
}

TEST_F(HttpPlugin, BodiesOfEveryLengthArriveExactly) {
  // The large ones span reads.
  const std::size_t mib = 1024 * 1024;
  // Covers the empty body, each remainder of base64's three-byte groups, and one byte either side
  // of 1 MiB, where an error at a read boundary would show.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
                              std::size_t{5}, std::size_t{256}, mib - 1, mib, mib + 1, 2 * mib + 2}) {
    SCOPED_TRACE(n);
    const Answer head = send({{"url", server.url("/bytes?n=" + std::to_string(n))}});
    ASSERT_TRUE(head.ok) << head.value;
    const std::string body = read_all(head.value["rid"]);
    // Compared inside EXPECT_TRUE so that a mismatch prints a size and not megabytes of bytes.
    EXPECT_TRUE(body == big.substr(0, n)) << "got " << body.size() << " bytes";
  }
}

TEST(Base64, MatchesGLibAtEveryRemainder) {
  // Each length ends the text differently; the bytes cover the whole alphabet.
  std::string bytes;
  // 7 is odd, so the first 256 steps modulo 256 give 256 different bytes.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>((i * 7) & 0xff);
  // The length modulo 3 decides the padding: 4 bytes end in "==", 5 in "=", 6 in none.
  for (const std::size_t n : {0, 1, 2, 3, 4, 5, 6, 255, 256, 300}) {
    SCOPED_TRACE(n);
    const std::string part = bytes.substr(0, n);
    EXPECT_EQ(base64::encode(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()), b64(part));
  }
}

TEST_F(HttpPlugin, BodyIsStreamedBeforeTheServerHasFinished) {
  const Answer head = send({{"url", server.url("/stream")}});
  ASSERT_TRUE(head.ok) << head.value;
  const Answer first = call("fetch_read_body", {{"rid", head.value["rid"]}});
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(chunk_text(first.value["chunk"]), "first|");

  // The first chunk has been read by now, while the rest did not exist yet, so that read cannot
  // have waited for the end of the body. Unpausing after the append lets libsoup go on writing.
  server.post([this] {
    SoupMessageBody* body = soup_server_message_get_response_body(held);
    soup_message_body_append(body, SOUP_MEMORY_STATIC, "second", 6);
    soup_message_body_complete(body);
    soup_server_message_unpause(held);
  });
  EXPECT_EQ(read_all(head.value["rid"]), "second");
}

TEST_F(HttpPlugin, RefusesUrlsOutsideTheScopeBeforeConnecting) {
  const std::string v6 = "http://[::1]:" + std::to_string(server.port()) + "/echo";
  for (const std::string& url : {v6, std::string("http://example.com/"), std::string("file:///etc/passwd")}) {
    const Answer a = call("fetch", {{"url", url}});
    EXPECT_FALSE(a.ok);
    // The exact text is checked for the http addresses only; for file: it is enough that the call
    // fails.
    if (url.starts_with("http")) {
      EXPECT_EQ(a.value, "url not allowed on the configured scope: " + url);
    }
  }
  // What the page logs of a refusal carries no query (e-mail addresses) and no credentials.
  const Answer secret = call("fetch", {{"url", "http://user:pw@[::1]:1/auth/prelogin?email=a%40b.example#x"}});
  // User, password, query and fragment are gone; scheme, host, port and path remain.
  EXPECT_EQ(secret.value, "url not allowed on the configured scope: http://[::1]:1/auth/prelogin");
  // Without any scope nothing is admitted.
  const Answer none = test_host::call(*plugin, window, "fetch", {{"url", server.url("/echo")}}, nullptr);
  EXPECT_FALSE(none.ok);
  // No refusal above, with or without a scope, led to a request at the server.
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(HttpPlugin, RejectsMalformedRequests) {
  // A space in the method, or a line break in a header name or value, would let the caller write
  // extra request lines, so `fetch` must reject these before a rid exists. The other rows have the
  // wrong type or an address that cannot be parsed.
  const Json bad[] = {
      {{"url", "http://127.0.0.1:1/"}, {"method", "GE T"}},
      {{"url", "http://127.0.0.1:1/"}, {"headers", Json::array({Json::array({"X-A\r\nInjected", "v"})})}},
      {{"url", "http://127.0.0.1:1/"}, {"headers", Json::array({Json::array({"X-A", "v\r\nInjected: 1"})})}},
      {{"url", "http://127.0.0.1:1/"}, {"headers", "X-A: v"}},
      {{"url", "http://127.0.0.1:1/"}, {"body", 42}},
      {{"url", "::not a url::"}},
  };
  for (const Json& request : bad) EXPECT_FALSE(call("fetch", request).ok) << request;
  const Answer timeout = call("fetch", {{"url", "http://127.0.0.1:1/"}, {"connectTimeout", -1}});
  EXPECT_EQ(timeout.value,
            "invalid args `connectTimeout` for command `fetch`: expected an integer from 0 to 4294967295");

  // Accepted although nothing has to answer on that port: `fetch` does not connect.
  const Answer opened = call("fetch", {{"url", "http://127.0.0.1:1/"}});
  ASSERT_TRUE(opened.ok) << opened.value;
  const std::uint64_t rid = opened.value.get<std::uint64_t>();
  for (const char* command : {"fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"}) {
    const std::string name(command);
    // The second row has the live rid in its low 32 bits: with rid 1 it is 4294967297, which
    // becomes 1 if cut to 32 bits. It must be rejected as out of range and not reach the real
    // request.
    const std::pair<Json, std::string> cases[] = {
        {999, "unknown HTTP request id 999"},
        {rid + (std::uint64_t{1} << 32),
         "invalid args `rid` for command `" + name + "`: expected an integer from 0 to 4294967295"},
        {Json::object(), "invalid args `rid` for command `" + name + "`: expected an integer from 0 to 4294967295"},
    };
    for (const auto& [given, error] : cases) {
      const Answer a = call(command, {{"rid", given}});
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.value, error);
    }
  }
  // The request is still there to cancel, so none of the rejected calls above touched it.
  EXPECT_TRUE(call("fetch_cancel", {{"rid", rid}}).ok);
}

TEST_F(HttpPlugin, ConnectionFailureIsReportedWithTheUrl) {
  // A port that was just free: nothing listens there.
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system choose a free port, which is read back from the bound socket before
  // closing it.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  ASSERT_TRUE(g_socket_bind(socket, address, FALSE, nullptr));
  GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
  const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_object_unref(address);
  g_object_unref(loopback);
  g_socket_close(socket, nullptr);
  g_object_unref(socket);

  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/auth/prelogin";
  const Answer a = send({{"url", url + "?email=a%40b.example"}});
  EXPECT_FALSE(a.ok);
  // The address appears without its query, and only the start is compared because the reason after
  // it comes from the system.
  EXPECT_TRUE(a.value.get<std::string>().starts_with("error sending request (" + url + "): ")) << a.value;
  EXPECT_EQ(a.value.get<std::string>().find("email"), std::string::npos) << a.value;
}

TEST_F(HttpPlugin, CancelAndTimeoutEndAWaitingSend) {
  const Answer rid = call("fetch", {{"url", server.url("/hang")}});
  ASSERT_TRUE(rid.ok);
  // Only starts the command, so that the test can cancel it while it is waiting.
  auto pending = test_host::start(*plugin, window, "fetch_send", {{"rid", rid.value}}, &kServerScope);
  while (server.requests() == 0) g_main_context_iteration(nullptr, FALSE);
  // The loop above turned the main context until the server had counted the request, so this
  // cancels one already sent and not one still queued.
  EXPECT_TRUE(call("fetch_cancel", {{"rid", rid.value}}).ok);
  const Answer cancelled = test_host::wait(pending);
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(cancelled.value, "Request cancelled");

  // The server accepts the connection and then stays silent, so the limit must also cover the wait
  // for the answer and not just connecting.
  const Answer timed = send({{"url", server.url("/hang")}, {"connectTimeout", 200}});
  EXPECT_FALSE(timed.ok);
  EXPECT_EQ(timed.value, "Request timed out: " + server.url("/hang"));
}

TEST_F(HttpPlugin, CancelBodyDropsTheRestOfTheAnswer) {
  const Answer head = send({{"url", server.url("/big")}});
  ASSERT_TRUE(head.ok);
  // One read leaves part of the body unread, as LargeBodyArrivesWholeInSeveralChunks shows, so
  // there is something left to drop.
  ASSERT_TRUE(call("fetch_read_body", {{"rid", head.value["rid"]}}).ok);
  // Afterwards the rid is unknown to reading and to sending alike.
  EXPECT_TRUE(call("fetch_cancel_body", {{"rid", head.value["rid"]}}).ok);
  EXPECT_FALSE(call("fetch_read_body", {{"rid", head.value["rid"]}}).ok);
  EXPECT_FALSE(call("fetch_send", {{"rid", head.value["rid"]}}).ok);
}

}  // namespace

namespace {

// 67,108,864 bytes. This is the test's own figure, so it has to change together with the plug-in's
// limit and the "64 MiB" in the expected message.
constexpr std::size_t kCeiling = 64u * 1024 * 1024;

TEST_F(HttpPlugin, AnAnswerThatInflatesPastTheCeilingIsRefused) {
  // Counted as decoded: a few hundred kilobytes on the wire.
  const std::pair<std::size_t, bool> cases[] = {{kCeiling, true}, {kCeiling + 1, false}, {2 * kCeiling, false}};
  // All streams are prepared before the first request, because the server's thread reads the map
  // without a lock.
  for (const auto& [size, _] : cases) inflating[size] = gzip_of_zeros(size);
  for (const auto& [size, accepted] : cases) {
    SCOPED_TRACE(size);
    const std::string url = server.url("/inflate");
    const Answer head = send({{"url", url + "?n=" + std::to_string(size)}});
    // The head succeeds even for a body that is too large: the size is only known while the body
    // is being decoded.
    ASSERT_TRUE(head.ok) << head.value;
    std::size_t received = 0;
    Answer last;
    // read_all would record the refusal as a test failure, so this loop reads by hand and keeps
    // the last answer.
    for (;;) {
      last = call("fetch_read_body", {{"rid", head.value["rid"]}});
      if (!last.ok || last.value["done"].get<bool>()) break;
      received += last.value["chunk"].get_binary().size();
    }
    if (accepted) {
      EXPECT_TRUE(last.ok) << last.value;
      EXPECT_EQ(received, size);
    } else {
      EXPECT_FALSE(last.ok);
      EXPECT_EQ(last.value, "Response too large: more than 64 MiB (" + url + ")");
      // Chunks may have been handed over before the refusal, but together never more than the
      // ceiling.
      EXPECT_LE(received, kCeiling);
      // The rest is dropped with the request.
      EXPECT_FALSE(call("fetch_read_body", {{"rid", head.value["rid"]}}).ok);
    }
  }
}

// The test build takes a shorter silence than the shipped half minute.
class ShortTimeout : public HttpPlugin {
 protected:
  // The override is set before the base set-up and so before any request. GTEST_SKIP returns from
  // here, so a build without the override leaves the base set-up and the test body out.
  void SetUp() override {
#ifndef TORNVALE_TEST_BUILD
    GTEST_SKIP() << "a release build takes no timeout override";
#endif
    setenv("TORNVALE_HTTP_TIMEOUT_SECONDS", "1", 1);
    HttpPlugin::SetUp();
  }
  // The environment belongs to the whole process; left set, the short limit would reach the tests
  // that run after this one.
  void TearDown() override { unsetenv("TORNVALE_HTTP_TIMEOUT_SECONDS"); }
};

// Silence is tested at both waits: before the head, where `fetch_send` fails, and in the middle of
// the body, where the read fails.
TEST_F(ShortTimeout, ASilentServerFailsTheWaitingRequestAndTheWaitingRead) {
  const Answer silent = send({{"url", server.url("/hang?email=a%40b.example")}});
  EXPECT_FALSE(silent.ok);
  EXPECT_EQ(silent.value, "Request timed out: " + server.url("/hang"));

  // An answer whose rest never comes.
  const Answer head = send({{"url", server.url("/stream")}});
  ASSERT_TRUE(head.ok) << head.value;
  const Answer first = call("fetch_read_body", {{"rid", head.value["rid"]}});
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(chunk_text(first.value["chunk"]), "first|");
  // Nothing posts the rest of /stream in this test, so this read can only end by the timeout.
  const Answer stalled = call("fetch_read_body", {{"rid", head.value["rid"]}});
  EXPECT_FALSE(stalled.ok);
  EXPECT_EQ(stalled.value, "Request timed out: " + server.url("/stream"));
  // The timeout has also removed the request, so a further read finds no rid.
  EXPECT_FALSE(call("fetch_read_body", {{"rid", head.value["rid"]}}).ok);
}

}  // namespace
