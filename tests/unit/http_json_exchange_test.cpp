// The HTTP JSON exchange: the request goes out byte for byte and whole, unsafe header
// texts are refused, and the answer is read whole (several segments, past 1024 bytes)
// within the wait, with the run-log entries of each outcome.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fsulink.h"
#include "support/registration_server.h"
#include "support/run_log_entries.h"
#include "support/temp_root.h"

namespace {

using fsulink::testing::RegistrationServer;
using fsulink::testing::run_log_entries;
using fsulink::testing::TempRootTest;

// The request is spelled out here independently of the library, so header order, spelling and
// spacing are all part of the check. Content-Length comes from `body.size()`, which counts bytes.
// Both body and path may be empty, which the allowance test uses to measure the head alone.
std::string expected_request(const std::string& body, const std::string& host, int port,
                             const std::string& path) {
  return "POST " + path + " HTTP/1.1\r\n" +
         "Accept-Encoding: gzip,deflate\r\n"
         "Content-Type: application/json;charset=UTF-8\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\nHost: " + host + ":" + std::to_string(port) +
         "\r\nConnection: Keep-Alive\r\n"
         "User-Agent: Apache-HttpClient/4.1.1 (java 1.5)\r\n\r\n" +
         body;
}

// A connected pair of local stream sockets takes the place of a network connection: `ours` goes to
// the call under test, `theirs` plays the peer. An end set to -1 is not owned here, so a test that
// closes an end or hands it to a call that closes it must set it to -1, or the destructor closes
// that number a second time.
struct SocketPair {
  int ours = -1;
  int theirs = -1;
  SocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      ours = fds[0];
      theirs = fds[1];
    }
  }
  ~SocketPair() {
    if (ours >= 0) close(ours);
    if (theirs >= 0) close(theirs);
  }
  // What the other side received until ours was shut for writing.
  std::string received() {
    // Shutting the write side lets the loop below reach end of stream once the queued bytes are
    // read; without it the last read would block. Nothing more can be sent on `ours` afterwards,
    // so call this after the last send. The request must also fit the socket buffer, as nobody
    // reads while it is being sent.
    shutdown(ours, SHUT_WR);
    std::string out;
    char chunk[65536];
    ssize_t n = 0;
    while ((n = read(theirs, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
    return out;
  }
  void answer(const std::string& text) const {
    // The bytes wait in the socket buffer, so a receive call started later finds the answer
    // already there. A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(write(theirs, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

std::vector<std::string> entry_texts(const std::string& tag) {
  std::vector<std::string> out;
  for (const auto& e : run_log_entries(tag)) out.push_back(e.text);
  return out;
}

class HttpExchange : public TempRootTest {};

// ---- Sending ------------------------------------------------------------------------------

struct RequestCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  const char* name;
  std::string body;
};

// Test names show the case's name, not its bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class PostRequest : public TempRootTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(PostRequest, SendsTheSpecifiedTextByteForByte) {
  SocketPair pair;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(
      API_JSON_POST(pair.ours, GetParam().body.c_str(), "10.1.2.3", 8080, "/v1/common/register"),
      0);
  // Ends the capture before the comparisons, so their failure messages reach the real output.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string want =
      expected_request(GetParam().body, "10.1.2.3", 8080, "/v1/common/register");
  EXPECT_EQ(pair.received(), want);
  // The printed text is the prefix followed directly by the whole request, with no line break
  // added at the end.
  EXPECT_EQ(printed, "JSON SEND success:" + want);
}

// The Utf8 body has 14 characters but 18 bytes: 10 before the text, 6 for its two characters and 2
// after it, so its Content-Length must be 18. The Empty body must give a length of 0 and end at
// the blank line.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PostRequest,
    ::testing::Values(RequestCase{"Registration", "{\"deviceId\": \"FSU-1\"}"},
                      // Content-Length counts bytes: 2 characters of 3 bytes each.
                      RequestCase{"Utf8", "{\"name\": \"\xe6\xb8\xa9\xe5\xba\xa6\"}"},
                      RequestCase{"Empty", ""}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(HttpExchange, Utf8BodyReportsItsByteCount) {
  SocketPair pair;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(API_JSON_POST(pair.ours, "{\"t\": \"\xe6\xb8\xa9\"}", "h", 1, "/"), 0);
  ::testing::internal::GetCapturedStdout();
  // 7 bytes before the character, 3 for it and 2 after make 12, where counting characters would
  // give 10. The line breaks on both sides of the pattern keep a longer number such as 120 from
  // matching.
  EXPECT_NE(pair.received().find("\r\nContent-Length: 12\r\n"), std::string::npos);
}

TEST_F(HttpExchange, RefusesWhatCannotBeSentSafely) {
  SocketPair pair;
  // With the other headers this 1001-byte path makes a head of 1198 bytes, well past the
  // allowance.
  const std::string long_path = "/" + std::string(1000, 'p');
  struct Refusal {
    // A descriptor of 0 or below gives result 1. With a usable descriptor, a line break in host or
    // path, an oversized head or a null text gives 2.
    int fd;
    int result;
    const char* body;
    const char* host;
    const char* path;
  } cases[] = {
      {0, 1, "{}", "h", "/"},
      {-1, 1, "{}", "h", "/"},
      {pair.ours, 2, "{}", "h\r\nX-Injected: 1", "/"},
      {pair.ours, 2, "{}", "h", "/a\nX-Injected: 1"},
      {pair.ours, 2, "{}", "h", "/a\rb"},
      {pair.ours, 2, "{}", "h", long_path.c_str()},
      {pair.ours, 2, nullptr, "h", "/"},
      {pair.ours, 2, "{}", nullptr, "/"},
      {pair.ours, 2, "{}", "h", nullptr},
  };
  for (const Refusal& c : cases) {
    EXPECT_EQ(API_JSON_POST(c.fd, c.body, c.host, 1, c.path), c.result)
        << (c.host ? c.host : "(null)") << " " << (c.path ? c.path : "(null)");
  }
  // All the refusals share one socket, so a single look after the loop covers them; looking
  // earlier would shut `ours` for writing before the later cases ran.
  EXPECT_EQ(pair.received(), "") << "a refused request sent something";
}

// The request line and headers may take 1023 bytes beside the body, no more.
TEST_F(HttpExchange, HeaderAllowanceIsExactly1024BytesWithTheTerminator) {
  // The head measures 197 bytes with an empty path. The length "0" has one digit, as has the "2"
  // of the body sent below, so the measurement holds for that request too.
  const std::string head_without_path = expected_request("", "h", 1, "");
  // 1023 - 197 - 1 leaves 825 letters after the slash, which is the 1 taken off.
  const std::string fits = "/" + std::string(1023 - head_without_path.size() - 1, 'p');
  ASSERT_EQ(expected_request("", "h", 1, fits).size(), 1023u);
  SocketPair pair;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(API_JSON_POST(pair.ours, "{}", "h", 1, fits.c_str()), 0);
  EXPECT_EQ(API_JSON_POST(pair.ours, "{}", "h", 1, (fits + "p").c_str()), 2);
  ::testing::internal::GetCapturedStdout();
  // Only the first request arrived: the one with a single byte more was refused before any of it
  // went out.
  EXPECT_EQ(pair.received(), expected_request("{}", "h", 1, fits));
}

// A socket buffer takes a large request in parts; every byte must still go out.
TEST_F(HttpExchange, SendsALargeRequestWholeThroughPartialSends) {
  SocketPair pair;
  const int small = 4096;
  // A small send buffer against a body of over 3 MiB means the request cannot be taken in one go.
  setsockopt(pair.ours, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const std::string body = "{\"pad\": \"" + std::string(3 << 20, 'x') + "\"}";
  std::string got;
  // The peer has to read while the request is being sent, since the buffer holds only a fraction
  // of it. The short pause after each read keeps the reader slow, so that the buffer fills up.
  std::thread reader([&] {
    char chunk[8192];
    ssize_t n = 0;
    while ((n = read(pair.theirs, chunk, sizeof chunk)) > 0) {
      got.append(chunk, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(API_JSON_POST(pair.ours, body.c_str(), "h", 1, "/"), 0);
  ::testing::internal::GetCapturedStdout();
  // Gives the reader its end of stream; without it `join` would wait forever. `got` belongs to the
  // reader thread until the join, so it is compared only after that.
  shutdown(pair.ours, SHUT_WR);
  reader.join();
  EXPECT_EQ(got, expected_request(body, "h", 1, "/"));
}

// A peer that has gone gives result 3, and no SIGPIPE ends the host process.
TEST_F(HttpExchange, SendToAClosedPeerGivesThree) {
  SocketPair pair;
  close(pair.theirs);
  // Keeps the destructor from closing a descriptor number that is already closed and may have been
  // reused.
  pair.theirs = -1;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(API_JSON_POST(pair.ours, "{}", "h", 1, "/"), 3);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "JSON SEND FAIL:" + expected_request("{}", "h", 1, "/"));
}

// ---- Receiving ----------------------------------------------------------------------------

TEST_F(HttpExchange, NoConnectionGivesNullAndTheErrorEntry) {
  // 0 counts as no connection, just like a negative number, and the caller's variable is set to -1
  // either way. The null pointer below gets the same log entry, hence three in all.
  for (int fd : {0, -7}) {
    int sock = fd;
    EXPECT_EQ(API_Recv_Json_Respone(&sock, 100), nullptr);
    EXPECT_EQ(sock, -1);
  }
  EXPECT_EQ(API_Recv_Json_Respone(nullptr, 100), nullptr);
  EXPECT_EQ(entry_texts("API_JSON_POST"),
            (std::vector<std::string>{"SOCK IS CLOSE BY ERR", "SOCK IS CLOSE BY ERR",
                                      "SOCK IS CLOSE BY ERR"}));
}

struct WaitCase {
  const char* name;
  int wait_ms;
  // The expected entries follow wait_ms / 10 + 1, rounded toward zero, with a 0 written after it:
  // 5000 gives 501 and "5010", 9 and -9 both give 1 and "10", -19 gives 0 and "00", -20 gives -1
  // and "-10". The hyphen before the number is fixed text, which is why the last one shows two.
  const char* entry;
  bool attempted;  // an answer already waiting is read
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class ReceiveWait : public TempRootTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ReceiveWait, StepCountNamesTheWaitAndBoundsTheAttempts) {
  SocketPair pair;
  // Queued before the receive starts, so the outcome depends on whether a read is attempted at all
  // and not on timing. Even the step count of 0 gets one; only -1 gets none.
  pair.answer("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n{\"a\": 1}");
  int sock = pair.ours;
  pair.ours = -1;  // the receive step closes it
  ::testing::internal::CaptureStdout();
  char* json = API_Recv_Json_Respone(&sock, GetParam().wait_ms);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(sock, -1);
  if (GetParam().attempted) {
    ASSERT_NE(json, nullptr);
    EXPECT_STREQ(json, "{\"a\": 1}");
  } else {
    EXPECT_EQ(json, nullptr);
  }
  // The answer is allocated for the caller, who must free it; freeing null does nothing, so both
  // outcomes can share this line.
  std::free(json);
  const std::vector<std::string> entries = entry_texts("API_JSON_POST");
  // One entry announces the wait and one gives the reason for closing. This must stop the test on
  // a mismatch, as both are indexed below.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], GetParam().entry);
  EXPECT_EQ(entries[1], GetParam().attempted ? "SOCK IS CLOSE BY SU" : "SOCK IS CLOSE BY TIMEOUT");
}

INSTANTIATE_TEST_SUITE_P(
    Waits, ReceiveWait,
    ::testing::Values(WaitCase{"Ms5000", 5000, "SOCK IS RECV wait -5010 ms", true},
                      WaitCase{"Ms9", 9, "SOCK IS RECV wait -10 ms", true},
                      WaitCase{"MsMinus9", -9, "SOCK IS RECV wait -10 ms", true},
                      WaitCase{"MsMinus19", -19, "SOCK IS RECV wait -00 ms", true},
                      WaitCase{"MsMinus20", -20, "SOCK IS RECV wait --10 ms", false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(HttpExchange, SkipsTextBeforeTheBraceAndKeepsBytesAfterTheJson) {
  SocketPair pair;
  pair.answer("HTTP/1.1 200 OK\r\nX: 1\r\n\r\nxx{\"a\": {\"b\": 2}}tail");
  int sock = pair.ours;
  pair.ours = -1;
  ::testing::internal::CaptureStdout();
  char* json = API_Recv_Json_Respone(&sock, 100);
  // The printed length covers the whole answer: 25 bytes of status line and headers, 2 before the
  // brace, 15 of JSON and 4 after it make 46.
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("login RcvLen:46"), std::string::npos);
  ASSERT_NE(json, nullptr);
  EXPECT_STREQ(json, "{\"a\": {\"b\": 2}}tail");
  std::free(json);
}

// Without Content-Length, on a connection the server keeps open (the request asks for
// keep-alive), the answer ends as soon as its body holds one whole JSON object; one that
// never closes is what came within the wait. The pieces come 100 ms apart, so a reader
// that stops too early misses the later ones; once they are out the server waits up to
// a second for the reader to close, and otherwise sends a tail that a reader still
// waiting would take into the answer.
struct OpenEndedCase {
  const char* name;
  std::vector<std::string> pieces;
  // 5000 is far longer than the pieces take, so there the closing brace must end the read.
  // NeverClosed uses 300, which still leaves time for its second piece at about 100 ms.
  int wait_ms;
  std::string json;
};

void PrintTo(const OpenEndedCase& c, std::ostream* os) { *os << c.name; }

class OpenEndedAnswer : public TempRootTest, public ::testing::WithParamInterface<OpenEndedCase> {};

// The reader may have closed its end already: no SIGPIPE, and nothing to check.
void send_piece(int fd, const std::string& piece) {
  (void)::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
}

// The reader sends nothing in these tests, so a readable socket can only mean end of stream.
// POLLHUP is reported without being asked for.
bool closed_within_a_second(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 1000) == 1 && (p.revents & (POLLHUP | POLLIN)) != 0;
}

TEST_P(OpenEndedAnswer, EndsWhenTheJsonValueCloses) {
  SocketPair pair;
  const int theirs = pair.theirs;
  std::thread server([&] {
    for (const std::string& piece : GetParam().pieces) {
      send_piece(theirs, piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Reached without a close only if the reader is still waiting after the JSON was complete; the
    // tail then ends up in its answer and the comparison below fails.
    if (!closed_within_a_second(theirs)) send_piece(theirs, " tail");
  });
  int sock = pair.ours;
  pair.ours = -1;
  ::testing::internal::CaptureStdout();
  char* json = API_Recv_Json_Respone(&sock, GetParam().wait_ms);
  ::testing::internal::GetCapturedStdout();
  // Must come before the assertion: leaving the test with the thread still joinable would end the
  // whole process.
  server.join();
  ASSERT_NE(json, nullptr);
  EXPECT_EQ(std::string(json), GetParam().json);
  std::free(json);
}

const char kHead[] = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n";

// Each split puts a trap before the last piece. In EscapedQuoteKeepsTheString, a reader that took
// the escaped quote for the end of the string would count the brace after it and stop one piece
// early. In EscapedBackslashEndsBeforeTheQuote the quote does end the string, so missing that
// would hide the final brace. Closers ahead of the first opening brace must not count.
INSTANTIATE_TEST_SUITE_P(
    Bodies, OpenEndedAnswer,
    ::testing::Values(OpenEndedCase{"SplitObject", {kHead, "{\"a\": ", "1}"}, 5000, "{\"a\": 1}"},
                      OpenEndedCase{
                          "HeaderSplitFromBody", {"HTTP/1.1 200 OK\r\n", "\r\n{}"}, 5000, "{}"},
                      OpenEndedCase{"NestedObjectsAndArrays",
                                    {kHead, "{\"a\": [1, {\"b\": [2]}", "], \"c\": {}}"},
                                    5000,
                                    "{\"a\": [1, {\"b\": [2]}], \"c\": {}}"},
                      OpenEndedCase{"BracketsInsideStrings",
                                    {kHead, "{\"a\": \"}]{\", ", "\"b\": 1}"},
                                    5000,
                                    "{\"a\": \"}]{\", \"b\": 1}"},
                      OpenEndedCase{"EscapedQuoteKeepsTheString",
                                    {kHead, "{\"a\": \"x\\\"}\"", "}"},
                                    5000,
                                    "{\"a\": \"x\\\"}\"}"},
                      OpenEndedCase{"EscapedBackslashEndsBeforeTheQuote",
                                    {kHead, "{\"a\": \"x\\\\\"", "}"},
                                    5000,
                                    "{\"a\": \"x\\\\\"}"},
                      OpenEndedCase{"ClosersBeforeTheFirstBraceAndInHeaders",
                                    {"HTTP/1.1 200 OK\r\nX: }]\r\n\r\n]}", "{\"a\": 1}"},
                                    5000,
                                    "{\"a\": 1}"},
                      OpenEndedCase{"NeverClosed", {kHead, "{\"a\": [1, 2"}, 300, "{\"a\": [1, 2"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// ---- Whole exchanges with the stand-in server ---------------------------------------------

std::string post_and_receive(const RegistrationServer& server, std::string* printed = nullptr) {
  // Runs connect, send and receive in the order a caller would. The checks here do not stop the
  // test, because the fatal kind cannot be used in a function that returns a value.
  int sock = TCP_connect_socket("127.0.0.1", server.port());
  EXPECT_GT(sock, 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(API_JSON_POST(sock, "{\"deviceId\": \"d\"}", "127.0.0.1", server.port(),
                          "/v1/common/register"),
            0);
  char* json = API_Recv_Json_Respone(&sock, 3000);
  const std::string out = ::testing::internal::GetCapturedStdout();
  if (printed != nullptr) *printed = out;
  EXPECT_EQ(sock, -1);
  // A missing answer becomes a visible text, since building a string from null is undefined; the
  // caller's comparison then fails with a readable message.
  std::string text = json != nullptr ? json : "(null)";
  std::free(json);
  return text;
}

const std::string kAnswer = "{\"data\": {\"deviceSecret\": \"s\", \"productId\": \"p\"}}";

TEST_F(HttpExchange, AnswerInSeveralSegmentsIsReadWhole) {
  // Five segments with 60 ms gaps take about a quarter of a second, well within the 3000 ms wait.
  RegistrationServer server({"--answer", kAnswer, "--segments", "5", "--segment-gap-ms", "60"});
  EXPECT_EQ(post_and_receive(server), kAnswer);
}

TEST_F(HttpExchange, AnswerPast1024BytesIsReadWhole) {
  RegistrationServer server({"--answer", kAnswer, "--pad", "3000", "--segments", "3"});
  // The padding sits right after the opening brace, so the end of the JSON lies past byte 3000 and
  // a shortened read would lose it.
  EXPECT_EQ(post_and_receive(server), "{" + std::string(3000, ' ') + kAnswer.substr(1));
}

TEST_F(HttpExchange, AnswerIsCappedAt16KiB) {
  RegistrationServer server({"--answer", kAnswer, "--pad", "40000"});
  std::string printed;
  const std::string json = post_and_receive(server, &printed);
  EXPECT_NE(printed.find("login RcvLen:16384"), std::string::npos);
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json;charset=UTF-8\r\n"
      "Content-Length: " +
      std::to_string(40000 + kAnswer.size()) + "\r\nConnection: close\r\n\r\n";
  // The cap counts headers and body together: the 107-byte head leaves 16384 - 107 = 16277 bytes
  // of body, the opening brace included.
  EXPECT_EQ(json.size(), 16384 - head.size());
  // The search starts at 1 to skip that brace. The cut-off text is still returned although its
  // JSON never closes.
  EXPECT_EQ(json.find_first_not_of(' ', 1), std::string::npos) << "only the padding fits";
}

}  // namespace
