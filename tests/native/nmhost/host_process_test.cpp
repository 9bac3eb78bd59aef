// The real executable in host mode, spoken to as the browser extension does:
// over pipes, with its own P-256 key pair, against the test session's gnome-keyring.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "nm/native_ipc.h"
#include "services/paired_browsers.h"
#include "support.h"

namespace {

using namespace nmhost_test;
using namespace std::chrono_literals;

// The path comes from a macro that the build defines.
const std::string kExecutable = TORNVALE_EXECUTABLE;
// Has the shape of a Chrome extension origin, whose identifier is 32 letters from a to p.
const std::string kOrigin = "chrome-extension://" + std::string(32, 'k') + "/";

int run_tool(const std::vector<std::string>& argv, const std::string& input = {}) {
  // A bare name is taken from /usr/bin and not searched in PATH, so argv must hold at least the
  // program. Closing the input lets a tool that reads to the end finish, and draining the output
  // before the wait keeps a full pipe from holding it up.
  HostProcess tool(argv[0].starts_with("/") ? argv[0] : "/usr/bin/" + argv[0], argv);
  tool.send_raw(input);
  tool.close_input();
  (void)tool.rest_of_output();
  return tool.wait_exit(20s);
}

// Another client of the secret store, as the desktop application would be.
void desktop_stores(const std::string& account, const std::string& secret) {
  // secret-tool takes the secret from standard input. The removal and the lookup below name only
  // service and username and still find this entry, because a search matches on the attributes it
  // is given.
  ASSERT_EQ(run_tool({"secret-tool", "store", "--label=test", "service", "io.tornvale.desktop", "username", account, "target", "default"}, secret), 0);
}
void desktop_removes(const std::string& account) {
  ASSERT_EQ(run_tool({"secret-tool", "clear", "service", "io.tornvale.desktop", "username", account}), 0);
}
// What the desktop application would read back ("" when nothing is stored).
std::string desktop_reads(const std::string& account) {
  HostProcess tool("/usr/bin/secret-tool", {"secret-tool", "lookup", "service", "io.tornvale.desktop", "username", account});
  tool.close_input();
  std::string text = tool.rest_of_output();
  (void)tool.wait_exit(20s);
  return text;
}

// The secret store outlives the test, so the process id and the test name keep runs and tests
// apart, and the tag separates addresses within one test. Lower case matters because events are
// compared with this very text, and the test names contain capitals.
std::string unique_email(std::string_view tag) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string email = "nm-" + std::to_string(getpid()) + "-" + info->name() + "-" + std::string(tag) + "@example.com";
  for (char& c : email) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));  // already normalised
  return email;
}

// Each host gets folders of its own for its log and the pairings file.
class Host : public testing::Test {
 protected:
  TempDir dir;
  fs::path log_file() const { return dir.path() / "state" / "io.tornvale.desktop" / "tornvale.ndjson"; }
  fs::path pairings_file() const { return dir.path() / "data" / "tornvale" / "paired-browsers.json"; }
  // log_file and pairings_file rely on these two variables. A test of this fixture that starts
  // HostProcess itself passes them too, or the host would write elsewhere.
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"XDG_STATE_HOME", (dir.path() / "state").string()}, {"XDG_DATA_HOME", (dir.path() / "data").string()}};
  }
  // The arguments replace the default switch and do not add to it: start({kOrigin}) launches the
  // host by the origin alone. The program's own name is put in front here.
  std::unique_ptr<HostProcess> start(std::vector<std::string> extra = {"--native-messaging-host"}) {
    std::vector<std::string> args{kExecutable};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<HostProcess>(kExecutable, args, env());
  }
  // Reads the log anew on each call and keeps its order, so an index into the result follows the
  // order in which the host wrote its records.
  std::vector<nlohmann::json> records(std::string_view event) const {
    std::vector<nlohmann::json> out;
    for (auto& r : read_log(log_file())) {
      if (r.at("event") == event) out.push_back(r);
    }
    return out;
  }
  // Ends the host by closing its input; it must stop cleanly with one stop record.
  void expect_clean_stop(HostProcess& host) {
    // Answers and events must have been read before this call, since any byte still in the pipe
    // fails the next check. The count of one stop record holds for a log written by a single host,
    // so tests that start several remove the log between them.
    host.close_input();
    EXPECT_EQ(host.rest_of_output(), "");
    EXPECT_EQ(host.wait_exit(), 0);
    const auto all = read_log(log_file());
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().at("event"), "nm.host_stopped");
    EXPECT_EQ(all.back().at("fields"), (nlohmann::json{{"reason", "stdin_closed_or_invalid_message"}}));
    EXPECT_EQ(records("nm.host_stopped").size(), 1u);
  }
};

const nlohmann::json kPing = {{"v", 1}, {"type", "PING"}, {"id", "p"}};
// The answer repeats the id of the request, so it fits kPing and other PINGs with the id "p".
const nlohmann::json kPong = {{"v", 1}, {"type", "response"}, {"id", "p"}, {"payload", {{"status", "ok"}}}};

TEST_F(Host, StartedByTheSwitchByItsNamesAndByABrowserLaunchArgument) {
  struct Launch {
    const char* name;
    std::string link;  // empty: the executable itself
    std::vector<std::string> args;
  };
  // The checks after the loop take the first record as a launch without an origin and the last as
  // the one with it, so the browser launch must stay at the end.
  const std::vector<Launch> launches = {
      {"switch", "", {"--native-messaging-host"}},
      {"switch after others", "", {"x", "--native-messaging-host"}},
      {"host name", "com.tornvale.desktop", {}},
      {"host name, any case", "Com.Tornvale.Desktop.EXE", {}},
      {"prefix name", "tornvale-native-messaging-host-beta", {}},
      {"browser launch", "", {kOrigin, "--parent-window=0"}},
  };
  for (const auto& l : launches) {
    SCOPED_TRACE(l.name);
    std::string program = kExecutable;
    if (!l.link.empty()) {
      // Starting through a symbolic link changes the name by which the executable sees itself,
      // without a copy of the file.
      program = (dir.path() / l.link).string();
      fs::create_symlink(kExecutable, program);
    }
    std::vector<std::string> args{program};
    args.insert(args.end(), l.args.begin(), l.args.end());
    HostProcess host(program, args, env());
    EXPECT_EQ(host.request(kPing), kPong);
    host.close_input();
    EXPECT_EQ(host.wait_exit(), 0);
  }
  // The launches share one log, so it must hold one start record for each.
  EXPECT_EQ(records("nm.host_started").size(), launches.size());
  const auto started = records("nm.host_started");
  EXPECT_EQ(started.front().at("fields"), (nlohmann::json{{"caller_origin_present", false}, {"caller_origin", nullptr}}));
  EXPECT_EQ(started.back().at("fields"), (nlohmann::json{{"caller_origin_present", true}, {"caller_origin", kOrigin}}));
}

// The bytes go to the host as they are, so they include the length prefix where the case needs
// one.
struct StopCase {
  const char* name;
  std::string bytes;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// The prefix is four bytes in the machine's own byte order, as native messaging defines it. No
// body follows, so a caller can leave a frame empty or cut it short.
std::string length_only(std::uint32_t n) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &n, 4);
  return out;
}

class HostStops : public Host, public testing::WithParamInterface<StopCase> {};

// Whatever follows the bad input is never read: the host answers nothing at all.
TEST_P(HostStops, WithoutAnAnswerAndWithStatusZero) {
  auto host = start();
  host->send_raw(GetParam().bytes);
  // A host that skipped the bad frame and read on would answer this valid PING; the empty output
  // and the absent request record show that it stopped instead.
  host->send(kPing.dump());
  host->close_input();
  EXPECT_EQ(host->rest_of_output(), "");
  EXPECT_EQ(host->wait_exit(), 0);
  const auto all = read_log(log_file());
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().at("event"), "nm.host_stopped");
  EXPECT_EQ(records("nm.host_stopped").size(), 1u);
  EXPECT_TRUE(records("nm.request_received").empty());
}

// A length must lie between 1 and 1'048'576, and the second case is one byte over. A version of
// 256 is refused, while 7 is served further down. A request may also come as an array: two and
// five elements are refused here, four are served below. The nesting case has the outer object and
// 127 arrays, which makes 128 levels.
INSTANTIATE_TEST_SUITE_P(
    Table, HostStops,
    testing::Values(StopCase{"length 0", length_only(0)},
                    StopCase{"length above 1 MiB", length_only(1'048'577) + std::string(1'048'577, ' ')},
                    StopCase{"not JSON", frame("PING")},
                    StopCase{"trailing text", frame(R"({"v":1,"type":"PING"}])")},
                    StopCase{"no v", frame(R"({"type":"PING"})")},
                    StopCase{"no type", frame(R"({"v":1})")},
                    StopCase{"id a number", frame(R"({"v":1,"type":"PING","id":1})")},
                    StopCase{"v 256", frame(R"({"v":256,"type":"PING"})")},
                    StopCase{"v a string", frame(R"({"v":"1","type":"PING"})")},
                    StopCase{"key repeated", frame(R"({"v":1,"type":"PING","id":"a","id":"b"})")},
                    StopCase{"array of two", frame(R"([1,"PING"])")},
                    StopCase{"array of five", frame(R"([1,"PING",null,null,null])")},
                    StopCase{"128 levels", frame(R"({"v":1,"type":"PING","payload":)" + std::string(127, '[') +
                                                 std::string(127, ']') + "}")}),
    [](const auto& info) {
      // googletest accepts only letters, digits and underscores in a test name, so "length 0"
      // becomes length_0.
      std::string n = info.param.name;
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST_F(Host, InputEndingInsideAFrameStopsIt) {
  // The first cut holds two of the four length bytes, with an explicit size because one of them is
  // zero. The second announces 20 bytes and delivers 7.
  for (const std::string& cut : {std::string("\x05\x00", 2), length_only(20) + R"({"v":1,)"}) {
    auto host = start();
    EXPECT_EQ(host->request(kPing), kPong);
    host->send_raw(cut);
    expect_clean_stop(*host);
    // The next round starts another host, and expect_clean_stop wants a single stop record in the
    // log.
    fs::remove(log_file());
  }
}

TEST_F(Host, LargestMessageIsServed) {
  auto host = start();
  std::string message = R"({"v":1,"type":"PING","id":"p","pad":")";
  // The prefix is 37 bytes and the closing quote and brace are 2, so 1'048'537 letters bring the
  // message to the limit exactly. One byte more belongs to the stop cases above.
  message += std::string(1'048'576 - message.size() - 2, 'x') + "\"}";
  ASSERT_EQ(message.size(), 1'048'576u);
  host->send(message);
  EXPECT_EQ(host->read_message(), kPong);
  expect_clean_stop(*host);
}

// Apart from PING, these requests end at a check of the type or payload, so the secret store is
// not needed. Type names are case-sensitive, an absent id comes back as null, and the answer
// carries v 1 even when the request says 7. "AAAA" is valid base64, but its three bytes are no
// public key.
TEST_F(Host, AnswersWithoutTheSecretStore) {
  auto host = start();
  // Ordered objects: the expected text has the wire order v, type, id, payload.
  const std::vector<std::pair<std::string, nlohmann::ordered_json>> exchanges = {
      {R"([1,"PING","a",null])", {{"v", 1}, {"type", "response"}, {"id", "a"}, {"payload", {{"status", "ok"}}}}},
      {R"({"v":7,"type":"PING"})", {{"v", 1}, {"type", "response"}, {"id", nullptr}, {"payload", {{"status", "ok"}}}}},
      {R"({"v":1,"type":"ping","id":null})", {{"v", 1}, {"type", "error"}, {"id", nullptr}, {"payload", {{"message", "Unknown request type"}}}}},
      {R"({"v":1,"type":"GET_USER_KEY","id":"g","payload":"a@b"})", {{"v", 1}, {"type", "error"}, {"id", "g"}, {"payload", {{"message", "Missing email"}}}}},
      {R"({"v":1,"type":"HAS_USER_KEY","payload":{"email":1}})", {{"v", 1}, {"type", "error"}, {"id", nullptr}, {"payload", {{"message", "Missing email"}}}}},
      {R"({"v":1,"type":"REMOVE_USER_KEY","payload":["a@b"]})", {{"v", 1}, {"type", "error"}, {"id", nullptr}, {"payload", {{"message", "Missing email"}}}}},
      {R"({"v":1,"type":"STORE_USER_KEY","payload":{"email":"a@b"}})", {{"v", 1}, {"type", "error"}, {"id", nullptr}, {"payload", {{"message", "Missing email or userKey"}}}}},
      {R"({"v":1,"type":"HANDSHAKE","payload":"x"})", {{"v", 1}, {"type", "error"}, {"id", nullptr}, {"payload", {{"message", "extensionPublicKey is required"}}}}},
      {R"({"v":1,"type":"HANDSHAKE","payload":{"extensionPublicKey":"AAAA"}})", {{"v", 1}, {"type", "error"}, {"id", nullptr}, {"payload", {{"message", "Invalid extension public key (SEC1)"}}}}},
  };
  for (const auto& [request, expected] : exchanges) {
    // Sent as raw text, because the array form, the absent members and the odd versions are
    // themselves what is tested.
    host->send(request);
    const auto answer = host->read_frame();
    ASSERT_TRUE(answer) << request;
    EXPECT_EQ(*answer, expected.dump()) << request;  // compact, keys in wire order
  }
  expect_clean_stop(*host);
  // The two HANDSHAKE requests, one without a key and one with a malformed key, are both logged as
  // failed.
  EXPECT_EQ(records("nm.extension_handshake_failed").size(), 2u);
  const auto received = records("nm.request_received");
  ASSERT_EQ(received.size(), exchanges.size());
  // The log keeps the version the request named, although the answer to it says 1.
  EXPECT_EQ(received[1].at("fields").at("protocol_version"), 7);
}

// The extension's side of the session: its own key pair, the same derivation.
class Extension {
 public:
  // Each object makes its own key pair, so two of them in one test act as two separate sessions.
  Extension() : key_(native_ipc::generate_p256_key()) {}
  nlohmann::json handshake_request(const std::string& id) const {
    return {{"v", 1}, {"type", "HANDSHAKE"}, {"id", id},
            {"payload", {{"extensionPublicKey", native_ipc::encode_base64(*native_ipc::uncompressed_public_key(key_.get()))}}}};
  }
  // Must succeed before open is called, since open uses session_ without a check. The host's
  // public key and the private key kept here give the shared session key; a failed ASSERT leaves
  // only this method.
  void accept(const nlohmann::json& answer) {
    ASSERT_EQ(answer.at("type"), "response") << answer;
    const auto raw = native_ipc::decode_base64_strict(answer.at("payload").at("desktopPublicKey").get<std::string>());
    ASSERT_TRUE(raw);
    const auto host_key = native_ipc::parse_p256_public_key(*raw);
    ASSERT_TRUE(host_key);
    session_ = native_ipc::derive_session_key(key_.get(), host_key.get());
    ASSERT_TRUE(session_);
  }
  // The user key inside an envelope, checking that it carries `nonce`.
  std::optional<std::string> open(const nlohmann::json& payload, std::uint64_t nonce) const {
    // The nonce is the caller's expectation: it is compared with the envelope and then used to
    // open it. A wrong nonce and a failed decryption both give nullopt, so a comparison with the
    // expected key fails in either case.
    if (payload.at("nonce") != nonce) return std::nullopt;
    const auto sealed = native_ipc::decode_base64_strict(payload.at("ciphertext").get<std::string>());
    const auto plain = native_ipc::open(*session_, nonce, *sealed);
    if (!plain) return std::nullopt;
    if (sealed->size() != plain->size() + 16) return std::nullopt;
    return nlohmann::json::parse(*plain).at("userKey").get<std::string>();
  }

 private:
  native_ipc::Pkey key_;
  std::optional<native_ipc::SessionKey> session_;
};

// The id is the type itself, so an expected answer can be built from the type alone, as the
// refusal checks do.
nlohmann::json req(const std::string& type, nlohmann::json payload) {
  return {{"v", 1}, {"type", type}, {"id", type}, {"payload", std::move(payload)}};
}

TEST_F(Host, StoresHandsOverAndRemovesTheUserKeyThroughTheSecretStore) {
  const std::string email = unique_email("flow");
  // The same address in capitals with blanks around it. Storing under this form and asking with
  // the plain one shows that both lead to the same entry.
  const std::string shouted = "  " + [&] { std::string s = email; for (auto& c : s) c = static_cast<char>(std::toupper(c)); return s; }() + "\t";
  const std::string user_key = " dXNlci1rZXk= ";  // stored as received, blanks included
  auto host = start({kOrigin});

  // An absent entry is no error: the key reads as null, the existence check says false, and a
  // removal succeeds.
  EXPECT_EQ(host->request(req("GET_USER_KEY", {{"email", email}})).at("payload"), (nlohmann::json{{"userKey", nullptr}}));
  EXPECT_EQ(host->request(req("HAS_USER_KEY", {{"email", email}})).at("payload"), (nlohmann::json{{"exists", false}}));
  EXPECT_EQ(host->request(req("REMOVE_USER_KEY", {{"email", email}})).at("payload"), (nlohmann::json{{"status", "ok"}}));
  EXPECT_EQ(host->request(req("STORE_USER_KEY", {{"email", shouted}, {"userKey", user_key}})).at("payload"),
            (nlohmann::json{{"status", "ok"}}));
  EXPECT_EQ(host->request(req("HAS_USER_KEY", {{"email", email}})).at("payload"), (nlohmann::json{{"exists", true}}));
  EXPECT_EQ(host->request(req("GET_USER_KEY", {{"email", shouted}})).at("payload"), (nlohmann::json{{"userKey", user_key}}))
      << "in clear before any handshake";

  // From this handshake on the stored key comes in an encrypted envelope instead of in clear.
  Extension first;
  first.accept(host->request(first.handshake_request("h1")));
  // The nonce starts at 0 and goes up by one with each sealed answer, so three requests must open
  // with 0, 1 and 2.
  for (std::uint64_t n = 0; n < 3; ++n) {
    const auto answer = host->request(req("GET_USER_KEY", {{"email", email}}));
    EXPECT_EQ(answer.at("type"), "response");
    EXPECT_EQ(first.open(answer.at("payload"), n), user_key) << "nonce " << n;
  }
  // Even within a session, an unknown account gets a plain null and no envelope.
  EXPECT_EQ(host->request(req("GET_USER_KEY", {{"email", "nobody-" + email}})).at("payload"),
            (nlohmann::json{{"userKey", nullptr}}));

  // A second handshake on the same connection replaces the session key and starts the nonce at 0
  // again.
  Extension second;
  second.accept(host->request(second.handshake_request("h2")));
  const auto renewed = host->request(req("GET_USER_KEY", {{"email", email}}));
  EXPECT_EQ(second.open(renewed.at("payload"), 0), user_key);
  // The envelope's nonce is 0 as asked, so the refusal comes from the decryption and not from the
  // nonce comparison.
  EXPECT_EQ(first.open(renewed.at("payload"), 0), std::nullopt) << "the old key no longer opens it";

  EXPECT_EQ(host->request(req("REMOVE_USER_KEY", {{"email", email}})).at("payload"), (nlohmann::json{{"status", "ok"}}));
  EXPECT_EQ(host->request(req("HAS_USER_KEY", {{"email", email}})).at("payload"), (nlohmann::json{{"exists", false}}));

  const auto error_of = [&](const nlohmann::json& r) { return host->request(r).at("payload").at("message"); };
  // An address of blanks only is present but empty once trimmed, so it gets another text than a
  // payload without an e-mail.
  EXPECT_EQ(error_of(req("GET_USER_KEY", {{"email", " \t "}})), "Account cannot be empty");
  EXPECT_EQ(error_of(req("STORE_USER_KEY", {{"email", email}, {"userKey", ""}})), "Secret cannot be empty");
  expect_clean_stop(*host);

  // Paired once per successful handshake, the same origin kept once.
  const auto pairings = paired_browsers::parse_pairings(read_file(pairings_file()).value_or(""));
  ASSERT_EQ(pairings.size(), 1u);
  EXPECT_EQ(pairings[0].origin, kOrigin);
  // Writing the parsed pairings again must give the same bytes, so the host's file is in exactly
  // the form that to_file_text produces.
  EXPECT_EQ(read_file(pairings_file()), paired_browsers::to_file_text(pairings));

  // The log tells what happened, never the e-mail or the key.
  const std::string log = read_file(log_file()).value_or("");
  // The key is also looked for without its blanks, which catches a log line that trimmed it first.
  for (const std::string& secret : {email, user_key, std::string("dXNlci1rZXk=")}) EXPECT_EQ(log.find(secret), std::string::npos);
  const auto connected = records("nm.extension_connected");
  ASSERT_EQ(connected.size(), 2u);
  EXPECT_EQ(connected[0].at("fields"), (nlohmann::json{{"caller_origin_present", true}, {"caller_origin", kOrigin}}));
  const auto watched = records("nm.watched_email_set");
  // Many requests carried an e-mail, but only the first one, the GET_USER_KEY at the top, sets the
  // watched address.
  ASSERT_EQ(watched.size(), 1u);
  EXPECT_EQ(watched[0].at("fields"), (nlohmann::json{{"request_type", "GET_USER_KEY"}, {"email_present", true}}));
  const auto received = records("nm.request_received");
  // Index 3 is the fourth request, the STORE_USER_KEY; a request added before it would shift this
  // index and those below.
  EXPECT_EQ(received[3].at("fields"),
            (nlohmann::json{{"protocol_version", 1}, {"request_type", "STORE_USER_KEY"}, {"request_id_present", true},
                            {"caller_origin_present", true}, {"caller_origin", kOrigin}, {"payload_present", true},
                            {"email_present", true}, {"user_key_present", true}}));
  const auto sent = records("nm.response_sent");
  const auto fields_of = [&](std::size_t i) { return sent.at(i).at("fields"); };
  // The answers follow the requests: 4 is the existence check after the store, 5 the key in clear,
  // 6 the first handshake and 7 the first sealed key.
  EXPECT_EQ(fields_of(4), (nlohmann::json{{"request_type", "HAS_USER_KEY"}, {"response_type", "response"},
                                          {"request_id_present", true}, {"payload_present", true},
                                          {"is_error_response", false}, {"error_message_present", false}, {"exists", true}}));
  EXPECT_EQ(fields_of(5).at("user_key_present"), true);
  EXPECT_EQ(fields_of(5).at("encrypted_payload_present"), false);
  EXPECT_EQ(fields_of(7).at("user_key_present"), false);
  EXPECT_EQ(fields_of(7).at("encrypted_payload_present"), true);
}

// The desktop's own entries share the service with the user keys. No request of
// the host reads, writes or removes them, in whatever case or blanks they are
// named, with or without a session; the watcher does not read them either.
TEST_F(Host, RefusesTheDesktopsOwnEntries) {
  const std::string bundle = R"({"access_token":"a","refresh_token":"r","user_key":"u","protected_user_key":"p"})";
  // Stored before the requests, so that a removal or an overwrite that slipped through would show
  // in the lookup further down.
  desktop_stores("session_bundle_v1", bundle);
  auto host = start({kOrigin});
  // The whole answer is compared, so a refusal cannot carry anything about the entry, such as
  // whether it exists.
  const auto refused = [](const std::string& type) {
    return nlohmann::json{{"v", 1}, {"type", "error"}, {"id", type}, {"payload", {{"message", "Invalid email"}}}};
  };
  // The first three are the same entry in other case and with blanks around it, among them a
  // no-break space written as the UTF-8 bytes C2 A0. The last two are the probe's name and a name
  // without an @.
  const std::vector<std::string> names = {"SESSION_BUNDLE_V1 ", "session_bundle_v1", "\xC2\xA0Session_Bundle_V1\t",
                                          "__tornvale_availability_check__", "no-address.example"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    for (const std::string type : {"GET_USER_KEY", "HAS_USER_KEY", "REMOVE_USER_KEY"}) {
      EXPECT_EQ(host->request(req(type, {{"email", name}})), refused(type));
    }
    EXPECT_EQ(host->request(req("STORE_USER_KEY", {{"email", name}, {"userKey", "overwritten"}})),
              refused("STORE_USER_KEY"));
  }
  Extension ext;
  ext.accept(host->request(ext.handshake_request("h")));
  // Asked again with a session in place, since the key request then takes the encrypted path.
  EXPECT_EQ(host->request(req("GET_USER_KEY", {{"email", "session_bundle_v1"}})), refused("GET_USER_KEY"));
  // Unchanged after a removal and a store under each spelling of its name.
  EXPECT_EQ(desktop_reads("session_bundle_v1"), bundle);
  EXPECT_EQ(desktop_reads("__tornvale_availability_check__"), "") << "nothing stored under the probe";

  // The first e-mail seen names the bundle: its going and coming stays unreported.
  desktop_removes("session_bundle_v1");
  // For an ordinary address the removal would bring DESKTOP_LOCKED and the store after it
  // DESKTOP_UNLOCKED, as the watcher test shows; here both waits must run out.
  EXPECT_EQ(host->read_frame(5s), std::nullopt);
  desktop_stores("session_bundle_v1", bundle);
  EXPECT_EQ(host->read_frame(5s), std::nullopt);
  desktop_removes("session_bundle_v1");
  expect_clean_stop(*host);
  EXPECT_EQ(read_file(log_file()).value_or("").find("session_bundle"), std::string::npos);
}

// The secret store's library is loaded on first use: when it is unusable, only the
// requests that need it fail, each with the client's refusal and the loader's reason,
// which the log keeps too.
TEST_F(Host, WithoutAUsableSecretLibraryOnlyTheSecretStoreFails) {
  auto environment = env();
  // The loader searches this folder before the system's own, so the host finds the unusable
  // library first.
  environment["LD_LIBRARY_PATH"] = NO_LIBSECRET_DIR;
  HostProcess host(kExecutable, {kExecutable, "--native-messaging-host"}, environment);
  const std::string email = unique_email("nolib");
  const std::string refused = "Keyring error: the secret service library could not be loaded: " +
                              std::string(NO_LIBSECRET_DIR) + "/libsecret-1.so.0: undefined symbol: g_error_free";
  const auto message_of = [&](const nlohmann::json& r) { return host.request(r).at("payload").at("message"); };
  // A PING before and after the failing requests shows that the host works without the library and
  // survives the failed load.
  EXPECT_EQ(host.request(kPing), kPong);
  EXPECT_EQ(message_of(req("GET_USER_KEY", {{"email", email}})), refused);
  EXPECT_EQ(message_of(req("HAS_USER_KEY", {{"email", email}})), refused);
  EXPECT_EQ(message_of(req("STORE_USER_KEY", {{"email", email}, {"userKey", "k"}})), refused);
  EXPECT_EQ(message_of(req("REMOVE_USER_KEY", {{"email", email}})), refused);
  EXPECT_EQ(message_of(req("GET_USER_KEY", {{"email", " "}})), "Account cannot be empty") << "checked before loading";
  EXPECT_EQ(host.request(kPing), kPong);
  host.close_input();
  EXPECT_EQ(host.rest_of_output(), "");
  EXPECT_EQ(host.wait_exit(), 0);

  const auto sent = records("nm.response_sent");
  // Seven answers in request order: PING, the four refusals at 1 to 4, the blank e-mail at 5 and
  // the last PING at 6. The blank e-mail is an error too, but the log keeps no message text for
  // it.
  ASSERT_EQ(sent.size(), 7u);
  for (std::size_t i = 1; i <= 4; ++i) EXPECT_EQ(sent[i].at("fields").at("error_message"), refused) << i;
  for (std::size_t i : {0u, 5u, 6u}) EXPECT_FALSE(sent[i].at("fields").contains("error_message")) << i;
  EXPECT_EQ(read_file(log_file()).value_or("").find(email), std::string::npos);
}

// The session crypto's library is loaded on the first HANDSHAKE: when it is unusable,
// the extension and the host log are told so with the loader's reason, and the
// extension's key is not blamed. The host serves on, and does not try again.
TEST_F(Host, WithoutAUsableCryptoLibraryTheHandshakeSaysWhy) {
  const fs::path not_a_library = dir.path() / "not-a-library";
  // The loader finds this file by its name, then rejects it for lacking an ELF header.
  write_file(not_a_library / "libcrypto.so.3", std::string(4096, 'x'));
  struct Case {
    const char* name;
    fs::path folder;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a function missing", PARTIAL_LIBCRYPTO_DIR,
       std::string(PARTIAL_LIBCRYPTO_DIR) + "/libcrypto.so.3: undefined symbol: EVP_KDF_fetch"},
      {"not a library", not_a_library, (not_a_library / "libcrypto.so.3").string() + ": invalid ELF header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case a log of its own for the counts below. In the first round there is no file
    // yet, which remove does not treat as an error.
    fs::remove(log_file());
    auto environment = env();
    environment["LD_LIBRARY_PATH"] = c.folder.string();
    HostProcess host(kExecutable, {kExecutable, kOrigin}, environment);
    const std::string expected = "The host's crypto library could not be loaded: " + c.reason;
    // This key pair is made in the test process, which the changed library path of the host does
    // not touch.
    Extension ext;
    // The second attempt must give the same text as the first, with only the id changed.
    for (const char* id : {"h1", "h2"}) {
      EXPECT_EQ(host.request(ext.handshake_request(id)),
                (nlohmann::json{{"v", 1}, {"type", "error"}, {"id", id}, {"payload", {{"message", expected}}}}));
    }
    // Only a valid key needs the library; the request's own faults keep their texts.
    EXPECT_EQ(host.request(req("HANDSHAKE", {{"extensionPublicKey", "AAA"}})).at("payload").at("message"),
              "Invalid extensionPublicKey base64");
    EXPECT_EQ(host.request(kPing), kPong);
    expect_clean_stop(host);

    const auto failed = records("nm.extension_handshake_failed");
    // Two failures come from the library and the third from the malformed base64, which is logged
    // without a message text.
    ASSERT_EQ(failed.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(failed[i].at("fields"), (nlohmann::json{{"caller_origin_present", true},
                                                        {"caller_origin", kOrigin},
                                                        {"error_message", expected}}));
    }
    EXPECT_FALSE(failed[2].at("fields").contains("error_message"));
    // The caller has an origin, so only the failed handshake keeps it from being paired.
    EXPECT_FALSE(fs::exists(pairings_file()));
  }
}

// A libcrypto that loads but cannot do the work (a configuration that leaves out
// the EC algorithms, or a random source that cannot be set up) is named as the
// cause with OpenSSL's reason, in the answer and the log; the key is not blamed.
TEST_F(Host, ACryptoLibraryThatCannotReadOrMakeAKeySaysSo) {
  // Once a configuration activates a provider, OpenSSL no longer loads its default one by itself.
  // The base provider has no EC algorithms, so reading the extension's key is the step that fails.
  const fs::path base_only = dir.path() / "base-only.cnf";
  write_file(base_only,
             "openssl_conf = init\n[init]\nproviders = providers\n[providers]\nbase = base\n[base]\nactivate = 1\n");
  // Names a random generator that does not exist. The extension's key can still be read, and the
  // host fails when it makes its own.
  const fs::path no_random = dir.path() / "no-random.cnf";
  write_file(no_random, "openssl_conf = init\n[init]\nrandom = random\n[random]\nrandom = NO-SUCH-DRBG\n");
  struct Case {
    const char* name;
    fs::path config;
    std::string text;    // the answer's start
    std::string reason;  // part of OpenSSL's reason that follows
  };
  const std::vector<Case> cases = {
      {"only the base provider", base_only, "The host's crypto library cannot read a P-256 key: ", "unsupported"},
      {"no random generator", no_random, "The host's crypto library cannot make a P-256 key: ", "NO-SUCH-DRBG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_file());
    auto environment = env();
    // OpenSSL reads the file named here when it initialises, and the variable is set for the host
    // process only.
    environment["OPENSSL_CONF"] = c.config.string();
    HostProcess host(kExecutable, {kExecutable, kOrigin}, environment);
    Extension ext;
    const auto answer = host.request(ext.handshake_request("h"));
    EXPECT_EQ(answer.at("type"), "error");
    const std::string message = answer.at("payload").at("message");
    EXPECT_TRUE(message.starts_with(c.text)) << message;
    // The search begins behind the fixed opening text, so the reason must come from what OpenSSL
    // added.
    EXPECT_NE(message.find(c.reason, c.text.size()), std::string::npos) << message;
    EXPECT_EQ(host.request(kPing), kPong);
    expect_clean_stop(host);

    const auto failed = records("nm.extension_handshake_failed");
    ASSERT_EQ(failed.size(), 1u);
    // The extension and the log get the same text, so either is enough to find the cause.
    EXPECT_EQ(failed[0].at("fields").at("error_message"), message);
    EXPECT_FALSE(fs::exists(pairings_file()));
  }
}

TEST_F(Host, HandshakeWithoutACallerOriginPairsNothing) {
  auto host = start();
  Extension ext;
  // The handshake itself succeeds, since the session does not depend on knowing the caller.
  ext.accept(host->request(ext.handshake_request("h")));
  expect_clean_stop(*host);
  EXPECT_FALSE(fs::exists(pairings_file()));
  EXPECT_EQ(records("nm.extension_connected").at(0).at("fields"),
            (nlohmann::json{{"caller_origin_present", false}, {"caller_origin", nullptr}}));
  // The two records differ on purpose in this test: the connection record has caller_origin as
  // null, while the request record leaves the key out.
  EXPECT_FALSE(records("nm.request_received").at(0).at("fields").contains("caller_origin"));
}

// Compares the whole message, so an additional member fails too. The id is null because an event
// answers no request.
bool is_event(const nlohmann::json& m, const std::string& email, const char* name) {
  return m == nlohmann::json{{"v", 1}, {"type", "event"}, {"id", nullptr}, {"payload", {{"email", email}, {"event", name}}}};
}

TEST_F(Host, WatcherReportsLockAndUnlockOfTheFirstEmailSeen) {
  const std::string email = unique_email("watch");
  // Stored before the host starts, so the watcher's first reading finds the key and takes that as
  // the state to compare with.
  desktop_stores(email, "key-1");
  auto host = start();
  // A PING's e-mail counts; the later one is ignored.
  EXPECT_EQ(host->request({{"v", 1}, {"type", "PING"}, {"id", "p"}, {"payload", {{"email", " " + email}}}}), kPong);
  EXPECT_EQ(host->request({{"v", 1}, {"type", "PING"}, {"id", "p"}, {"payload", {{"email", "other@example.com"}}}}), kPong);

  // The wait gives the watcher time for that first reading. If the key were removed earlier, its
  // absence would become the starting state and no lock event would follow.
  EXPECT_EQ(host->read_frame(5s), std::nullopt) << "the first reading sends nothing";
  desktop_removes(email);
  // The watcher polls, so the event comes some time after the change and the wait must span at
  // least one poll.
  const auto locked = host->read_message(6s);
  ASSERT_TRUE(locked);
  EXPECT_TRUE(is_event(*locked, email, "DESKTOP_LOCKED")) << *locked;
  desktop_stores(email, "key-2");
  const auto unlocked = host->read_message(6s);
  ASSERT_TRUE(unlocked);
  EXPECT_TRUE(is_event(*unlocked, email, "DESKTOP_UNLOCKED")) << *unlocked;
  EXPECT_EQ(host->read_frame(3s), std::nullopt) << "one event per change";
  // Takes the test's entry out of the secret store, which keeps it beyond the end of the host.
  desktop_removes(email);
  expect_clean_stop(*host);

  const auto events = records("nm.event_sent");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at("fields"), (nlohmann::json{{"email_present", true}, {"event", "DESKTOP_LOCKED"}}));
  EXPECT_EQ(read_file(log_file()).value_or("").find(email), std::string::npos);
}

TEST_F(Host, EmptyWatchedEmailOnlyLogsFailedReads) {
  auto host = start();
  // An unknown type still sets the watched address. Blanks count as a present e-mail but trim to
  // an empty account, so the reads fail, and the wait below must see no event from them.
  EXPECT_EQ(host->request({{"v", 1}, {"type", "NOPE"}, {"id", "p"}, {"payload", {{"email", "  "}}}}).at("type"), "error");
  EXPECT_EQ(host->read_frame(4500ms), std::nullopt);
  expect_clean_stop(*host);
  // The number of polls within the wait is not fixed, so the test asks for at least one failed
  // read.
  EXPECT_GE(records("nm.keychain_watch_failed").size(), 1u);
  EXPECT_EQ(records("nm.keychain_watch_failed").at(0).at("fields"),
            (nlohmann::json{{"email_present", true}, {"error_present", true}}));
}

// Answers stream out while the watcher sends an event: every frame must come out whole.
TEST_F(Host, AnswersAndEventsNeverInterleave) {
  const std::string email = unique_email("race");
  auto host = start();
  EXPECT_EQ(host->request(req("PING", {{"email", email}})).at("type"), "response");
  desktop_stores(email, "k");  // the first poll finds it: unlocked, no event
  // Longer than one poll, so the watcher has seen the stored key before it is removed; otherwise
  // there would be no change to report.
  std::this_thread::sleep_for(2500ms);

  std::atomic<bool> stop = false;
  // A second thread keeps requests coming, because a single one could block in send_raw while the
  // host waits for its answers to be read. Batches of 200 frames keep answers flowing at the
  // moment the event is sent.
  std::thread writer([&] {
    const std::string ping = frame(kPing.dump());
    std::string batch;
    for (int i = 0; i < 200; ++i) batch += ping;
    while (!stop) host->send_raw(batch);
  });
  // Done while the answers are streaming, so that the event has to find its place between two of
  // them.
  desktop_removes(email);
  int answers = 0;
  int events = 0;
  // Without a time limit an event that never came would keep the loop going, since the PING
  // answers do not end.
  const auto deadline = std::chrono::steady_clock::now() + 8s;
  while (events == 0 && std::chrono::steady_clock::now() < deadline) {
    const auto text = host->read_frame(2s);
    ASSERT_TRUE(text);
    const auto m = nlohmann::json::parse(*text);  // throws on a torn frame
    if (m == kPong) {
      ++answers;
    } else {
      ASSERT_TRUE(is_event(m, email, "DESKTOP_LOCKED")) << *text;
      ++events;
    }
  }
  // Set before the draining, so the writer finishes its current batch and starts no new one.
  stop = true;
  // Drain what is still coming so the writer is not blocked, then stop.
  for (int i = 0; i < 50; ++i) {
    const auto text = host->read_frame(200ms);
    if (!text) break;
    ASSERT_EQ(nlohmann::json::parse(*text), kPong);
  }
  // Joined only after the reads above, which free the pipes that the writer's last batch may be
  // waiting on.
  writer.join();
  EXPECT_EQ(events, 1);
  EXPECT_GT(answers, 0);
  host->close_input();
  // The host still answers the requests it had received, and could not exit while its output pipe
  // was full. The loop ends when a second passes without a frame or the output closes.
  while (host->read_frame(1s)) {
  }
  EXPECT_EQ(host->wait_exit(), 0);
}

}  // namespace

namespace {

// Either mode comes to hold the user key: neither may leave it in a core file.
// Each is asked through a library that it loads after its start.
TEST(Executable, NeitherModeCanBeDumped) {
  // This test stands outside the Host fixture, so it has its own folder and passes the state
  // folder itself.
  const TempDir dir;
  const fs::path report = dir.path() / "report";
  HostProcess host(kExecutable, {kExecutable, "--native-messaging-host"},
                   {{"XDG_STATE_HOME", (dir.path() / "state").string()},
                    {"LD_LIBRARY_PATH", DUMPABLE_LIBSECRET_DIR},
                    {"DUMPABLE_REPORT", report.string()}});
  // A request to the secret store is what makes the host load the library from that folder; the
  // loading writes the report. An error is the expected answer, since that library gives access to
  // no store.
  EXPECT_EQ(host.request(req("HAS_USER_KEY", {{"email", "a@example.com"}})).at("type"), "error");
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
  // The exact text also shows that the library was loaded once, because the report is opened for
  // appending. A file that was never written reads as "no report", which fails differently from a
  // wrong flag.
  EXPECT_EQ(read_file(report).value_or("no report"), "dumpable 0\n") << "host mode";

  // The next report would otherwise be added to the host's line.
  fs::remove(report);
  const fs::path copy = dir.path() / "tornvale";
  // The desktop mode loads its library from beside the executable, so a copy is put next to the
  // one that writes the report.
  fs::copy_file(kExecutable, copy);
  fs::permissions(copy, fs::perms::owner_all);
  fs::copy_file(DUMPABLE_DESKTOP_LIBRARY, dir.path() / "libtornvale_desktop_lib.so");
  // No argument and a plain name mean desktop mode. The library's entry function returns at once,
  // so the process ends with status 0.
  HostProcess desktop(copy.string(), {copy.string()}, {{"DUMPABLE_REPORT", report.string()}});
  desktop.close_input();
  EXPECT_EQ(desktop.wait_exit(), 0);
  EXPECT_EQ(read_file(report).value_or("no report"), "dumpable 0\n") << "desktop mode";
}

// The browser starts a host per connection: host mode must not pull in the desktop's
// libraries, nor the secret store's (loaded when a request first needs it).
TEST(HostExecutable, LinksNoWindowOrSecretStoreLibraries) {
  // ldd lists the libraries needed at start, indirect ones included. One that is opened later
  // while running does not appear, so the secret store's library can be used and still be absent
  // here.
  HostProcess ldd("/usr/bin/ldd", {"ldd", kExecutable});
  ldd.close_input();
  const std::string libraries = ldd.rest_of_output();
  EXPECT_EQ(ldd.wait_exit(), 0);
  // Guards the checks below, which an empty or failed listing would pass as well.
  EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
  for (const char* name : {"gtk", "webkit", "soup", "javascriptcore", "tornvale_desktop_lib", "libsecret", "libglib",
                           "libgio"}) {
    // The names are parts of file names, so "gtk" matches whatever version number the library
    // carries.
    EXPECT_EQ(libraries.find(name), std::string::npos) << name;
  }
}

}  // namespace
