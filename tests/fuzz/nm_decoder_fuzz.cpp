// libFuzzer target: standard input of the host as the browser would fill it.
// Frames are split and decoded as requests; HANDSHAKE payloads go through the
// key agreement; every accepted request must yield an answer that serialises.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nm/frame.h"
#include "nm/message.h"
#include "nm/native_ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The same bytes as one base64 key, the other thing the extension controls.
  if (size < 200) {
    if (auto raw = native_ipc::decode_base64_strict(bytes)) {
      if (native_ipc::encode_base64(*raw) != bytes) std::abort();  // strict: one text per byte string
      (void)native_ipc::parse_p256_public_key(*raw);
    }
  }

  nm::frame::MemorySource in(bytes);
  while (auto message = nm::frame::read_frame(in)) {
    if (message->empty() || message->size() > nm::frame::kMaxIncomingLength) std::abort();
    const auto request = nm::decode_request(*message);
    if (!request) break;
    nm::Response response = nm::answer(request->id, nlohmann::json{{"status", "ok"}});
    if (request->kind == nm::RequestType::handshake) {
      auto result = native_ipc::handshake(request->payload);
      response.type = result.ok ? "response" : "error";
      response.payload = std::move(result.payload);
      if (result.ok && !native_ipc::encrypt_user_key_payload_if_session(nm::normalize_email(request->type))) std::abort();
    }
    if (!nm::serialize_response(response)) std::abort();  // the id came from valid UTF-8 JSON
  }
  return 0;
}
