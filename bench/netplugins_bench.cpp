// Throughput of the network plug-ins: a response body streamed through the HTTP
// plug-in from a server on 127.0.0.1 (what the page's fetch costs on the native
// side), and the signature check of an update package in both minisign forms.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugins.h"
#include "shell/plugins/minisign.h"
#include "support/loopback_server.h"
#include "support/shell_doubles.h"

namespace {

using shell::Json;

// Turns a plug-in command into a blocking call: after `invoke` it runs the default GLib main
// context until the reply has been recorded. A reply given inside `invoke` skips the loop; one
// that never comes blocks here for good, as TRUE lets each iteration sleep until an event arrives.
Json call(shell::Plugin& plugin, shell::Window& window, std::string_view command, const Json& args,
          const shell::Scope& scope) {
  auto reply = std::make_shared<test_host::RecordingReply>();
  shell::PluginCall c{command, args, window, &scope, nullptr, reply};
  plugin.invoke(c);
  while (!reply->answered()) g_main_context_iteration(nullptr, TRUE);
  return reply->answer();
}

void BM_HttpStreamedBody(benchmark::State& state) {
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  test_host::LoopbackServer server;
  server.on("/body", [&](SoupServerMessage* msg, const std::string&) {
    soup_server_message_set_status(msg, 200, nullptr);
    // SOUP_MEMORY_STATIC makes libsoup use the bytes in place, so `body` must outlive the server;
    // it is declared first and therefore destroyed last.
    soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_STATIC, body.data(), body.size());
  });
  const shell::Scope scope{{{{"url", "http://127.0.0.1:*"}}}, {}};
  auto plugin = shell::plugins::http();
  test_host::TestApp app;
  test_host::TestWindow window(app);
  for (auto _ : state) {
    const Json rid = call(*plugin, window, "fetch", {{"url", server.url("/body")}}, scope);
    call(*plugin, window, "fetch_send", {{"rid", rid}}, scope);
    std::size_t received = 0;
    for (;;) {
      const Json chunk = call(*plugin, window, "fetch_read_body", {{"rid", rid}}, scope);
      // The reply marked done ends the loop before its chunk is looked at, so `received` sums the
      // earlier replies only.
      if (chunk["done"].get<bool>()) break;
      received += chunk["chunk"].get_binary().size();
    }
    benchmark::DoNotOptimize(received);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// Wall time, because waiting in the main loop for the socket uses little CPU time and would
// otherwise inflate the byte rate.
BENCHMARK(BM_HttpStreamedBody)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string b64(const std::uint8_t* data, std::size_t size) {
  // Four characters for every three bytes begun: 74 bytes give 4 * 25 = 100. EVP_EncodeBlock also
  // writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((size + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  return out;
}

std::vector<std::uint8_t> sign(EVP_PKEY* key, const std::vector<std::uint8_t>& message) {
  std::vector<std::uint8_t> sig(64);
  std::size_t size = sig.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 takes no separate digest, hence the null one, and signs in one shot, so the whole
  // message goes to a single EVP_DigestSign.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
  EVP_DigestSign(ctx, sig.data(), &size, message.data(), message.size());
  EVP_MD_CTX_free(ctx);
  return sig;
}

// A minisign key and signature made with OpenSSL, in the prehashed or legacy form.
void BM_VerifyUpdatePackage(benchmark::State& state) {
  const bool prehashed = state.range(1) != 0;
  const std::vector<std::uint8_t> package(static_cast<std::size_t>(state.range(0)), 0x5a);
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  shell::plugins::minisign::PublicKey public_key;
  std::size_t size = 32;
  EVP_PKEY_get_raw_public_key(key, public_key.key.data(), &size);
  public_key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};

  std::vector<std::uint8_t> message = package;
  if (prehashed) {
    // The prehashed form signs the 64-byte BLAKE2b-512 digest of the package; the legacy form
    // signs the package itself.
    message.assign(64, 0);
    unsigned int n = 0;
    EVP_Digest(package.data(), package.size(), message.data(), &n, EVP_blake2b512(), nullptr);
  }
  const auto signature = sign(key, message);
  // "ED" marks the prehashed form, "Ed" the legacy one. With the 8-byte key id and the 64-byte
  // signature the line holds 74 bytes before encoding.
  std::vector<std::uint8_t> line{static_cast<std::uint8_t>('E'), static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
  line.insert(line.end(), public_key.key_id.begin(), public_key.key_id.end());
  line.insert(line.end(), signature.begin(), signature.end());
  const std::string comment = "bench";
  // The second signature covers the first one plus the trusted comment, so `text` must carry
  // exactly these comment bytes.
  std::vector<std::uint8_t> global_message = signature;
  global_message.insert(global_message.end(), comment.begin(), comment.end());
  const auto global = sign(key, global_message);
  const std::string text = "untrusted comment: bench\n" + b64(line.data(), line.size()) + "\ntrusted comment: " +
                           comment + "\n" + b64(global.data(), global.size()) + "\n";
  EVP_PKEY_free(key);

  for (auto _ : state) {
    if (!shell::plugins::minisign::verify(public_key, text, package)) state.SkipWithError("did not verify");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// Two runs over 64 MiB: range(1) is 1 for prehashed, then 0 for legacy.
BENCHMARK(BM_VerifyUpdatePackage)
    ->ArgsProduct({{64 << 20}, {1, 0}})
    ->ArgNames({"bytes", "prehashed"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
