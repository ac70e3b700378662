// Registration against the stand-in registration server on loopback: each kind of
// answer gives its result, its buffers and its run-log entries; the request goes out as
// specified, the body stays JSON whatever the device ID, and the secret is never shown.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fsulink.h"
#include "logging/run_log.h"
#include "support/mosquitto_broker.h"
#include "support/registration_server.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"

namespace {

using fsulink::testing::RegistrationServer;
using fsulink::testing::run_log_entries;
using fsulink::testing::TempRoot;

// entry_texts() keeps only the entries with this tag, so what other parts of the library log does
// not disturb the exact comparisons.
constexpr char kTag[] = "API_JSON_POST";
constexpr char kDevice[] = "FSU-1";
constexpr char kSecret[] = "S3CRET-1";
// Result buffers start with this text, which tells a buffer that was never written from one that
// was set to an empty string.
constexpr char kUntouched[] = "untouched";

std::vector<std::string> entry_texts() {
  std::vector<std::string> out;
  for (const auto& e : run_log_entries(kTag)) out.push_back(e.text);
  return out;
}

// Reads the raw file whatever the tag, so a secret logged under another tag is found too. A log
// that cannot be opened gives an empty string.
std::string whole_log() {
  std::ifstream in(fsulink::logging::run_log_path(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string posted_entry(int port, const std::string& body) {
  return "127.0.0.1:" + std::to_string(port) + "=>" + body;
}

// Nothing is escaped here, so this fits only IDs that need no escaping. The text around the ID
// takes 16 bytes: FSU-1 gives a body of 21.
std::string body_for(const std::string& id) { return "{\"deviceId\": \"" + id + "\"}"; }

struct Registration {
  int result = 0;
  std::string secret;
  std::string product;
  std::string printed;  // standard output during the call
};

// Fills both buffers with kUntouched, then captures standard output around the one call. The
// capture must end before anything else is printed or a second capture starts. The buffers are
// read back as C strings, so the call has to leave them terminated.
Registration register_at(int port, const char* device = kDevice) {
  char secret[LOGININFO_RESULT_SIZE] = {};
  char product[LOGININFO_RESULT_SIZE] = {};
  std::snprintf(secret, sizeof secret, "%s", kUntouched);
  std::snprintf(product, sizeof product, "%s", kUntouched);
  ::testing::internal::CaptureStdout();
  Registration r;
  r.result = Request_mq_logininfo(device, "127.0.0.1", port, secret, product);
  r.printed = ::testing::internal::GetCapturedStdout();
  r.secret = secret;
  r.product = product;
  return r;
}

// ---- The table of answers ---------------------------------------------------------------

struct AnswerCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> server_args;
  // When set, it is written to a file that the server is told to send as it stands. This allows
  // answers with broken headers.
  std::optional<std::string> raw_answer;  // the whole answer, headers included
  int result;
  std::string secret;
  std::string product;
  // Compared in order and in full, so an extra entry fails the case as much as a missing one.
  std::vector<std::string> outcome;  // entries after the request and the wait
  const char* printed = nullptr;     // also on standard output
};

// Test names show the case's name, not its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// The "code" member also serves as a marker: the test looks for it in the log and on standard
// output to show that the answer itself is not printed there.
std::string json_answer(const std::string& data) { return "{\"code\": 0, \"data\": " + data + "}"; }

// answer_cases() runs while static objects are being initialised, when the suite is instantiated
// below. This string and kRegistered must stay defined above that point, or the table would be
// built from strings that do not exist yet.
const std::string kGood =
    json_answer(std::string("{\"deviceSecret\": \"") + kSecret + "\", \"productId\": \"prod-7\"}");
const std::vector<std::string> kRegistered = {"SOCK IS CLOSE BY SU", "out_paswd=******",
                                              "out_productId=prod-7"};

std::vector<AnswerCase> answer_cases() {
  return {
      {"Good", {"--answer", kGood}, {}, 0, kSecret, "prod-7", kRegistered},
      {"OnlyProductId",
       {"--answer", json_answer("{\"productId\": \"prod-7\"}")},
       {},
       -2,
       kUntouched,
       "prod-7",
       {"SOCK IS CLOSE BY SU", "out_productId=prod-7"}},
      {"OnlyDeviceSecret",
       {"--answer", json_answer(std::string("{\"deviceSecret\": \"") + kSecret + "\"}")},
       {},
       -2,
       kSecret,
       kUntouched,
       {"SOCK IS CLOSE BY SU", "out_paswd=******"}},
      {"MembersAtTheRoot",
       {"--answer", std::string("{\"deviceSecret\": \"") + kSecret + "\", \"productId\": \"p\"}"},
       {},
       -2,
       kUntouched,
       kUntouched,
       {"SOCK IS CLOSE BY SU"}},
      {"NumericProductId",
       {"--answer",
        json_answer(std::string("{\"deviceSecret\": \"") + kSecret + "\", \"productId\": 4711}")},
       {},
       0,
       kSecret,
       "4711",
       {"SOCK IS CLOSE BY SU", "out_paswd=******", "out_productId=4711"}},
      {"NotJson",
       {"--answer", "{\"data\": {\"deviceSecret\": "},
       {},
       -1,
       kUntouched,
       kUntouched,
       {"SOCK IS CLOSE BY SU"}},
      {"HeaderWithoutBlankLine",
       {},
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + kGood,
       -2,
       kUntouched,
       kUntouched,
       {"SOCK IS CLOSE BY SU"},
       "no InfoHeader--1\r\n"},
      {"NoBrace",
       {},
       std::string("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n[1, 2] "),
       -2,
       kUntouched,
       kUntouched,
       {"SOCK IS CLOSE BY SU"},
       "no InfoHeader--2\r\n"},
      {"Over1024Bytes",
       {"--answer", kGood, "--pad", "2000"},
       {},
       0,
       kSecret,
       "prod-7",
       kRegistered},
      {"SeveralSegments",
       {"--answer", kGood, "--segments", "4", "--segment-gap-ms", "80"},
       {},
       0,
       kSecret,
       "prod-7",
       kRegistered},
      {"SlowAnswer",
       {"--answer", kGood, "--delay-ms", "400"},
       {},
       0,
       kSecret,
       "prod-7",
       kRegistered},
      {"ErrorStatusWithJson",
       {"--status", "500", "--answer", "{\"code\": 500, \"msg\": \"busy\"}"},
       {},
       -2,
       kUntouched,
       kUntouched,
       {"SOCK IS CLOSE BY SU"}},
      {"Garbage",
       {"--garbage", "700"},
       {},
       -2,
       kUntouched,
       kUntouched,
       {"SOCK IS CLOSE BY SU"},
       "no InfoHeader--1\r\n"},
      {"ServerClosesAtOnce",
       {"--close-early"},
       {},
       -2,
       kUntouched,
       kUntouched,
       {"SOCK IS CLOSE BY SC"}},
      {"ServerSilentPastTheWait",
       {"--silent"},
       {},
       -2,
       kUntouched,
       kUntouched,
       {"SOCK IS CLOSE BY TIMEOUT"}},
      // The host's buffers hold 100 bytes: a longer value is refused, nothing copied.
      {"SecretTooLongForTheBuffer",
       {"--answer", json_answer("{\"deviceSecret\": \"" + std::string(100, 's') +
                                "\", \"productId\": \"prod-7\"}")},
       {},
       -2,
       kUntouched,
       "prod-7",
       {"SOCK IS CLOSE BY SU", "deviceSecret refused: 100 bytes, the result buffer holds 99",
        "out_productId=prod-7"}},
      {"LongestValuesFit",
       {"--answer", json_answer("{\"deviceSecret\": \"" + std::string(99, 's') +
                                "\", \"productId\": \"" + std::string(99, 'p') + "\"}")},
       {},
       0,
       std::string(99, 's'),
       std::string(99, 'p'),
       {"SOCK IS CLOSE BY SU", "out_paswd=******", "out_productId=" + std::string(99, 'p')}},
      {"NullSecret",
       {"--answer", json_answer("{\"deviceSecret\": null, \"productId\": \"prod-7\"}")},
       {},
       -2,
       kUntouched,
       "prod-7",
       {"SOCK IS CLOSE BY SU", "out_productId=prod-7"}},
      // A value is a string or a number: any other JSON text is no credential.
      {"ObjectSecret",
       {"--answer", json_answer("{\"deviceSecret\": {\"k\": \"" + std::string(kSecret) +
                                "\"}, \"productId\": \"prod-7\"}")},
       {},
       -2,
       kUntouched,
       "prod-7",
       {"SOCK IS CLOSE BY SU", "out_productId=prod-7"}},
      {"ArraySecret",
       {"--answer", json_answer("{\"deviceSecret\": [\"" + std::string(kSecret) +
                                "\"], \"productId\": \"prod-7\"}")},
       {},
       -2,
       kUntouched,
       "prod-7",
       {"SOCK IS CLOSE BY SU", "out_productId=prod-7"}},
      {"BooleanSecret",
       {"--answer", json_answer("{\"deviceSecret\": true, \"productId\": \"prod-7\"}")},
       {},
       -2,
       kUntouched,
       "prod-7",
       {"SOCK IS CLOSE BY SU", "out_productId=prod-7"}},
      {"ObjectProductId",
       {"--answer", json_answer(std::string("{\"deviceSecret\": \"") + kSecret +
                                "\", \"productId\": {\"id\": 1}}")},
       {},
       -2,
       kSecret,
       kUntouched,
       {"SOCK IS CLOSE BY SU", "out_paswd=******"}},
      {"NullProductId",
       {"--answer",
        json_answer(std::string("{\"deviceSecret\": \"") + kSecret + "\", \"productId\": null}")},
       {},
       -2,
       kSecret,
       kUntouched,
       {"SOCK IS CLOSE BY SU", "out_paswd=******"}},
      {"NumericSecret",
       {"--answer", json_answer("{\"deviceSecret\": 81, \"productId\": \"prod-7\"}")},
       {},
       0,
       "81",
       "prod-7",
       kRegistered},
      // The product ID is kept as sent and logged with its control characters escaped.
      {"ProductIdWithALineEnd",
       {"--answer", json_answer(std::string("{\"deviceSecret\": \"") + kSecret +
                                "\", \"productId\": \"p\\r\\n[forged]\"}")},
       {},
       0,
       kSecret,
       "p\r\n[forged]",
       {"SOCK IS CLOSE BY SU", "out_paswd=******", "out_productId=p\\r\\n[forged]"}},
  };
}

class RegistrationAnswer : public ::testing::TestWithParam<AnswerCase> {
 protected:
  TempRoot root;
};

TEST_P(RegistrationAnswer, GivesItsResultBuffersAndEntries) {
  const AnswerCase& c = GetParam();
  std::vector<std::string> args = c.server_args;
  if (c.raw_answer) {
    // The file must be in place before the server starts, because the server is given its path as
    // an argument.
    root.write("/tmp/answer", *c.raw_answer);
    args.insert(args.end(), {"--raw-file", root.path("/tmp/answer")});
  }
  RegistrationServer server(args);
  const Registration r = register_at(server.port());
  EXPECT_EQ(r.result, c.result);
  EXPECT_EQ(r.secret, c.secret);
  EXPECT_EQ(r.product, c.product);

  // These two entries come first in every case, even when the server closes at once or stays
  // silent: they are logged before the outcome is known. The port is chosen at run time, so the
  // first one is built here and not in the table.
  std::vector<std::string> want = {posted_entry(server.port(), body_for(kDevice)),
                                   "SOCK IS RECV wait -5010 ms"};
  want.insert(want.end(), c.outcome.begin(), c.outcome.end());
  EXPECT_EQ(entry_texts(), want);
  if (c.printed != nullptr) {
    EXPECT_NE(r.printed.find(c.printed), std::string::npos) << r.printed;
  }
  // Neither the secret nor the answer is ever shown.
  EXPECT_EQ(whole_log().find(kSecret), std::string::npos);
  // Most answers do carry the secret, so these searches have something to find. The log must show
  // it as "out_paswd=******" and nowhere in clear.
  EXPECT_EQ(r.printed.find(kSecret), std::string::npos);
  EXPECT_EQ(whole_log().find("\"code\""), std::string::npos);
  EXPECT_EQ(r.printed.find("\"code\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Answers, RegistrationAnswer, ::testing::ValuesIn(answer_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// ---- The request ------------------------------------------------------------------------

class Registering : public ::testing::Test {
 protected:
  TempRoot root;

  // The request the server received for device, or nullopt when none came.
  std::optional<std::string> request_for(const char* device, int& port, int& result) {
    // The port is handed back because the Host header contains it, so the caller needs it to build
    // the expected text. The server is stopped before the file is read, so that the request is no
    // longer being written.
    RegistrationServer server({"--answer", kGood, "--request-file", root.path("/tmp/request")});
    port = server.port();
    result = register_at(port, device).result;
    server.stop();
    if (!root.exists("/tmp/request")) return std::nullopt;
    return root.read("/tmp/request");
  }
};

TEST_F(Registering, SendsTheSpecifiedRequestByteForByte) {
  int port = 0;
  int result = 0;
  const std::optional<std::string> request = request_for(kDevice, port, result);
  EXPECT_EQ(result, 0);
  const std::string body = "{\"deviceId\": \"FSU-1\"}";
  // An empty optional is unequal to any string, so a request that never came fails here without
  // being dereferenced. The Content-Length of 21 is the size of the body above and changes with
  // kDevice.
  EXPECT_EQ(request,
            "POST /v1/common/register HTTP/1.1\r\n"
            "Accept-Encoding: gzip,deflate\r\n"
            "Content-Type: application/json;charset=UTF-8\r\n"
            "Content-Length: 21\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(port) +
                "\r\n"
                "Connection: Keep-Alive\r\n"
                "User-Agent: Apache-HttpClient/4.1.1 (java 1.5)\r\n"
                "\r\n" +
                body);
}

// The body starts after the first blank line, and the 4 skips its two line ends. A request without
// a blank line gives nullopt, which differs from an empty body.
std::optional<std::string> body_of(const std::string& request) {
  const size_t at = request.find("\r\n\r\n");
  if (at == std::string::npos) return std::nullopt;
  return request.substr(at + 4);
}

// Quotes, backslashes and control characters are escaped: the body is one JSON object
// with one member holding exactly the ID.
TEST_F(Registering, DeviceIdWithQuotesGivesAValidJsonBody) {
  // Unescaped, the second ID would close its own string and give {"deviceId": "x", "admin": "1"},
  // which is valid JSON with two members. That is why the number of members is checked and not
  // only that the body parses. The last ID is a multi-byte UTF-8 character, which must come back
  // byte for byte.
  for (const std::string& id : {std::string("a\"b\\c"), std::string("x\", \"admin\": \"1"),
                                std::string("t\ta\nb\x01\x1f"), std::string("\xe6\xb8\xa9-1")}) {
    int port = 0;
    int result = 0;
    const std::optional<std::string> request = request_for(id.c_str(), port, result);
    ASSERT_TRUE(request.has_value()) << id;
    EXPECT_EQ(result, 0);
    const std::optional<std::string> body = body_of(*request);
    ASSERT_TRUE(body.has_value());
    json_tokener_error error = json_tokener_success;
    json_object* parsed = json_tokener_parse_verbose(body->c_str(), &error);
    ASSERT_EQ(error, json_tokener_success) << *body;
    EXPECT_EQ(json_object_object_length(parsed), 1);
    json_object* member = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(parsed, "deviceId", &member));
    // The explicit length compares the whole value, where a plain C string would end at the first
    // zero byte.
    EXPECT_EQ(std::string(json_object_get_string(member), json_object_get_string_len(member)), id);
    // The member is borrowed from the parsed object, so it may not be used after this release.
    json_object_put(parsed);
  }
}

TEST_F(Registering, EscapedIdOf83BytesFillsTheBodyAndOneMoreIsRefused) {
  int port = 0;
  int result = 0;
  // The 16 bytes around the ID and these 83 make a body of 99 bytes, the longest that is accepted.
  // The limit counts escaped bytes, not the characters of the ID.
  const std::string fits(83, 'i');
  std::optional<std::string> request = request_for(fits.c_str(), port, result);
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(body_of(*request), body_for(fits));
  EXPECT_EQ(body_for(fits).size(), 99u);

  // 42 quotes escape to 84 bytes: refused before any connection, never cut.
  for (const std::string& refused : {std::string(84, 'i'), std::string(42, '"')}) {
    // The registration above has already logged to the fixture's root. A new root for each refusal
    // lets the test demand exactly one entry.
    TempRoot fresh;
    RegistrationServer server({"--answer", kGood});
    EXPECT_EQ(register_at(server.port(), refused.c_str()).result, -2);
    EXPECT_EQ(server.stop(), "") << "the server saw a connection";
    const std::vector<std::string> entries = entry_texts();
    ASSERT_EQ(entries.size(), 1u);
    // rfind with position 0 is a test for a prefix: the rest of the message is free to change.
    EXPECT_EQ(entries[0].rfind("registration refused: the device ID", 0), 0u) << entries[0];
  }
}

TEST_F(Registering, DeviceIdThatIsNotUtf8IsRefused) {
  RegistrationServer server({"--answer", kGood});
  // Four ways to break UTF-8: a byte that never occurs in it, a lead byte with nothing after it,
  // an overlong form of the quote character (C0 A2 decodes to 0x22), and an encoded surrogate. The
  // overlong form matters because a lenient decoder would read it as a quote that was never
  // escaped.
  for (const char* id : {"\xff", "a\xc3", "\xc0\xa2", "\xed\xa0\x80"}) {
    EXPECT_EQ(register_at(server.port(), id).result, -2);
  }
  // One server stands for all four IDs and is asked only at the end, so a connection made for any
  // of them would show.
  EXPECT_EQ(server.stop(), "");
}

TEST_F(Registering, NullArgumentsAreRefused) {
  // One buffer can serve for both results, since only the return values are checked here.
  char buffer[LOGININFO_RESULT_SIZE] = {};
  EXPECT_EQ(Request_mq_logininfo(nullptr, "127.0.0.1", 1, buffer, buffer), -2);
  EXPECT_EQ(Request_mq_logininfo(kDevice, nullptr, 1, buffer, buffer), -2);
  EXPECT_EQ(Request_mq_logininfo(kDevice, "127.0.0.1", 1, nullptr, buffer), -2);
  EXPECT_EQ(Request_mq_logininfo(kDevice, "127.0.0.1", 1, buffer, nullptr), -2);
}

// A failed connection is reported by the result alone.
TEST_F(Registering, RefusedConnectionGivesMinusTwoWithoutEntries) {
  // Nothing listens on this port. The log stays empty, so the entry with the posted body is
  // written only once a connection exists.
  const Registration r = register_at(fsulink::testing::free_loopback_port());
  EXPECT_EQ(r.result, -2);
  EXPECT_EQ(r.secret, kUntouched);
  EXPECT_TRUE(entry_texts().empty());
}

TEST_F(Registering, ServerThatNeverAcceptsGivesMinusTwoAfterTheConnectWait) {
  // Must outlive the call: the port has to stay occupied and unanswered during the whole wait.
  fsulink::testing::UnansweredPort silent;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(register_at(silent.port()).result, -2);
  // Only the lower bound is checked, a little under five seconds, so a slow machine does not fail
  // the test. The steady clock keeps a change of the system time from distorting the measurement.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
  EXPECT_TRUE(entry_texts().empty());
}

}  // namespace
