// The data-point upload: the registry snapshot wrapped, framed and published, split into
// whole-snapshot frames when it would not fit one frame's length field.
#include "messages/upload/data_point_upload.h"

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <unistd.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fsulink.h"
#include "logging/run_log.h"
#include "logging/secret_mask.h"
#include "messages/json_ptr.h"
#include "registry/registry.h"
#include "support/temp_root.h"

namespace {

using fsulink::messages::json_add_string;
using fsulink::messages::json_new_object;
using fsulink::messages::json_text;
using fsulink::messages::JsonPtr;
using fsulink::messages::upload_all;

// The largest length that header bytes 1 and 2 can carry together: 255 * 256 + 255 = 65535. It
// bounds the wrapper alone, so a full frame may be 65538 bytes long.
constexpr size_t kLimit = 65535;
constexpr const char kFsuId[] = "FSU-0001";

// One call of the publish function. Session and state are kept as pointers because the tests only
// compare addresses, while topic and frame are copies, since the caller's buffers need not outlive
// the call.
struct Published {
  MQTT_OPTIONS* session;
  int* state;
  int qos;
  std::string topic;
  std::string frame;
};

// A frame taken apart: its header, the wrapper text and the snapshot it carries.
struct Decoded {
  size_t header_length;  // from bytes 1 and 2
  std::string wrapper;
  // Null when the frame is shorter than its header or when either JSON layer does not parse, so it
  // has to be checked before use.
  JsonPtr snapshot;
};

// Gives the member names in the order json-c iterates them, which is the order they were inserted.
// Comparing the result with a list therefore checks the order and the absence of extra members as
// well as the names.
std::vector<std::string> keys(json_object* obj) {
  std::vector<std::string> out;
  json_object_object_foreach(obj, key, value) {
    (void)value;
    out.push_back(key);
  }
  return out;
}

// Accepts the text only if one JSON value uses it up completely. Stray bytes after the closing
// brace would otherwise go unnoticed, as the tokener reports success as soon as the value is
// complete.
JsonPtr parse(const std::string& text) {
  json_tokener* tok = json_tokener_new();
  json_object* obj = json_tokener_parse_ex(tok, text.data(), static_cast<int>(text.size()));
  bool whole = json_tokener_get_error(tok) == json_tokener_success &&
               json_tokener_get_parse_end(tok) == text.size();
  json_tokener_free(tok);
  // Taken into the owning pointer before the verdict, so that an object followed by stray text is
  // released when null is returned.
  JsonPtr out(obj);
  return whole ? std::move(out) : nullptr;
}

// Checks the frame layer by layer while taking it apart: type byte, length bytes, wrapper, then
// the snapshot inside the wrapper's string. It uses EXPECT and early returns because gtest's
// ASSERT macros only work in functions returning void. The header length is handed back unchecked,
// and callers compare it with the wrapper size.
Decoded decode(const std::string& frame) {
  Decoded d{};
  EXPECT_GE(frame.size(), 3u);
  // Without this return, the byte accesses and substr(3) below would run past the end of a short
  // frame.
  if (frame.size() < 3) return d;
  EXPECT_EQ(static_cast<unsigned char>(frame[0]), 3);
  // High byte first: bytes 0x01 0x2C give 1 * 256 + 44 = 300. The casts matter where char is
  // signed, as 0xC8 would otherwise count as -56 instead of 200.
  d.header_length =
      static_cast<unsigned char>(frame[1]) * 256u + static_cast<unsigned char>(frame[2]);
  d.wrapper = frame.substr(3);
  JsonPtr wrapper = parse(d.wrapper);
  // Only the first 200 bytes are shown, since a wrapper can be up to 64 KB long.
  EXPECT_NE(wrapper, nullptr) << d.wrapper.substr(0, 200);
  if (wrapper == nullptr) return d;
  EXPECT_EQ(keys(wrapper.get()), std::vector<std::string>{"content"});
  json_object* content = json_object_object_get(wrapper.get(), "content");
  EXPECT_TRUE(json_object_is_type(content, json_type_string));
  // Built with json-c's own length, so the text is not cut at a zero byte.
  std::string text(json_object_get_string(content),
                   static_cast<size_t>(json_object_get_string_len(content)));
  // The wrapper is json-c's own default text form of { "content": text }, byte for byte.
  JsonPtr rewrapped = json_new_object();
  json_add_string(rewrapped.get(), "content", text);
  EXPECT_EQ(std::string(json_text(rewrapped.get())), d.wrapper);
  // The wrapper's parse has already undone the escaping, so this second parse sees the plain
  // snapshot text.
  d.snapshot = parse(text);
  EXPECT_NE(d.snapshot, nullptr);
  // The snapshot is carried in json-c's default text form.
  if (d.snapshot != nullptr) {
    EXPECT_EQ(std::string(json_text(d.snapshot.get())), text);
  }
  return d;
}

// A scripted publish function: it keeps a copy of each call in order and answers with the results
// set beforehand. The function it hands out captures this object, so the recorder has to outlive
// it.
class Recorder {
 public:
  fsulink::messages::PublishFunction function() {
    return [this](MQTT_OPTIONS* s, int* state, int qos, const char* topic, const char* payload,
                  int length) {
      // The frame is copied by its length, not as a C string, because the header's high length
      // byte is zero for any wrapper under 256 bytes.
      calls.push_back({s, state, qos, topic, std::string(payload, static_cast<size_t>(length))});
      // The call was pushed just before, so size() is its number counted from one. With results
      // {0, -3} the first call returns results[0] = 0, the second -3 and a third 0. Clearing calls
      // restarts the script.
      return results.size() >= calls.size() ? results[calls.size() - 1] : 0;
    };
  }
  std::vector<Published> calls;
  std::vector<int> results;  // per call; 0 beyond
};

// A signal flattened out of the JSON. The optional keeps two cases apart: no "Value" member is
// nullopt, while an empty text is a set value of "".
struct Signal {
  std::string dev;
  std::string id;
  std::vector<std::string> keys;
  std::optional<std::string> value;
};

// Every signal object of every frame, in order, with its device.
std::vector<Signal> signals_of(const std::vector<Published>& calls) {
  std::vector<Signal> out;
  for (const Published& p : calls) {
    Decoded d = decode(p.frame);
    // A frame that cannot be decoded has already failed its test inside decode(), so it is only
    // skipped here.
    if (d.snapshot == nullptr) continue;
    // Each snapshot must have a "devlist", as json_object_array_length() needs an array. The
    // upload of an empty registry has none, which is why its test reads the snapshot directly.
    json_object* devlist = json_object_object_get(d.snapshot.get(), "devlist");
    for (size_t i = 0; i < json_object_array_length(devlist); ++i) {
      json_object* dev = json_object_array_get_idx(devlist, i);
      json_object* idlist = json_object_object_get(dev, "idlist");
      for (size_t j = 0; j < json_object_array_length(idlist); ++j) {
        json_object* sig = json_object_array_get_idx(idlist, j);
        // The texts are copied into strings because the JSON they point into is freed when d goes
        // out of scope at the end of this round.
        Signal s{json_object_get_string(json_object_object_get(dev, "dev")),
                 json_object_get_string(json_object_object_get(sig, "id")),
                 keys(sig),
                 {}};
        if (json_object* v = json_object_object_get(sig, "Value"))
          s.value = json_object_get_string(v);
        out.push_back(s);
      }
    }
  }
  return out;
}

// The device IDs of each frame's "devlist".
std::vector<std::vector<std::string>> devices_of(const std::vector<Published>& calls) {
  std::vector<std::vector<std::string>> out;
  for (const Published& p : calls) {
    Decoded d = decode(p.frame);
    // Added before the null check, so the result has one entry per frame and index f here is
    // always call f.
    out.emplace_back();
    if (d.snapshot == nullptr) continue;
    json_object* devlist = json_object_object_get(d.snapshot.get(), "devlist");
    for (size_t i = 0; i < json_object_array_length(devlist); ++i) {
      json_object* dev = json_object_array_get_idx(devlist, i);
      out.back().push_back(json_object_get_string(json_object_object_get(dev, "dev")));
    }
  }
  return out;
}

// Reads in binary mode, so the "\r\n" ends of the entries stay as written. A log file that does
// not exist gives an empty text.
std::string run_log_text() {
  std::ifstream in(fsulink::logging::run_log_path(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct LogLine {
  std::string tag;
  std::string text;
};

// Run-log entries: "\n[YYYY-mm-dd HH:MM:SS <tag>      <line>]<text>".
std::vector<LogLine> read_log() {
  std::string log = run_log_text();
  std::vector<LogLine> out;
  // An entry starts at a newline followed by a bracket. For "...text\r\n\n[" the match is the
  // second newline, so the entry keeps its own "\r\n", and the expected texts in the tests include
  // it.
  size_t at = log.find("\n[");
  while (at != std::string::npos) {
    // The search starts two characters on, past this entry's own marker, or it would find the same
    // entry again and never advance.
    size_t next = log.find("\n[", at + 2);
    std::string entry =
        log.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    // The first closing bracket ends the head, so brackets inside the text, such as those of a
    // JSON array, do no harm.
    size_t close = entry.find(']');
    std::string head = entry.substr(0, close);
    size_t blanks = head.rfind("      ");
    // The tag starts at 20: the time stamp takes 10 + 1 + 8 = 19 characters and a blank follows.
    // It ends where the run of six blanks before the line number begins.
    out.push_back({head.substr(20, blanks - 20), entry.substr(close + 1)});
    at = next;
  }
  return out;
}

class DataPointUploadTest : public fsulink::testing::TempRootTest {
 protected:
  void SetUp() override {
    // The field is global and outlives a test, so it is cleared in full before the ID is copied
    // in.
    std::memset(APP_PAR.FSUID, 0, sizeof APP_PAR.FSUID);
    std::strcpy(APP_PAR.FSUID, kFsuId);
  }
  int upload() {
    // Topic and QoS are fixed here, and ArgumentsReachThePublishFunctionUnchanged expects exactly
    // these values. Only the result code is passed on, as the frames are read from the recorder.
    fsulink::messages::PublishSink sink(&session, &state, 1, "$dp", recorder.function());
    return upload_all(sink).rc;
  }
  // Called after the registry has been filled, so that read_log() afterwards returns only what the
  // upload wrote.
  void clear_log() { ::unlink(fsulink::logging::run_log_path().c_str()); }

  MQTT_OPTIONS session{};
  int state = MQ_STATE_CONNECTED;
  Recorder recorder;
};

// Feeding a device and signal that already exist replaces the value and kind in place and keeps
// the position, which the tests that feed twice rely on.
void add(const std::string& dev, const std::string& sig, int type, int kind,
         const std::string& value) {
  SU_SIGNAL_VALUE_SET(dev.c_str(), sig.c_str(), type, kind, value.c_str());
}

// n devices "dev<k>" with m float signals "s<j>" each, kind 4.
void fill(int n, int m) {
  // Devices are created in number order, so the registry order is dev0, dev1 and so on. A second
  // call with a larger n updates the existing devices and appends the rest.
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < m; ++j) {
      add("dev" + std::to_string(k), "s" + std::to_string(j), SIG_TYPE_FLOAT, SIG_KIND_DEC6,
          "21.5");
    }
  }
}

}  // namespace

TEST_F(DataPointUploadTest, EmptyRegistryCarriesOnlyFsuIdAndTime) {
  // An empty registry is no error: one frame still goes out, with "devlist" left out altogether
  // instead of being an empty array.
  EXPECT_EQ(upload(), 0);
  ASSERT_EQ(recorder.calls.size(), 1u);
  Decoded d = decode(recorder.calls[0].frame);
  ASSERT_NE(d.snapshot, nullptr);
  EXPECT_EQ(keys(d.snapshot.get()), (std::vector<std::string>{"fsuid", "Time"}));
  EXPECT_STREQ(json_object_get_string(json_object_object_get(d.snapshot.get(), "fsuid")), kFsuId);
  std::string time = json_object_get_string(json_object_object_get(d.snapshot.get(), "Time"));
  EXPECT_EQ(time.size(), 19u);
  // The time differs from run to run, so it is taken from the snapshot itself. The backslashes are
  // there because the snapshot is a JSON string inside the wrapper, which escapes each of its
  // quotes.
  EXPECT_EQ(d.wrapper, "{ \"content\": \"{ \\\"fsuid\\\": \\\"FSU-0001\\\", \\\"Time\\\": \\\"" +
                           time + "\\\" }\" }");
}

TEST_F(DataPointUploadTest, ArgumentsReachThePublishFunctionUnchanged) {
  fill(1, 1);
  upload();
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].session, &session);
  EXPECT_EQ(recorder.calls[0].state, &state);
  EXPECT_EQ(recorder.calls[0].qos, 1);
  EXPECT_EQ(recorder.calls[0].topic, "$dp");
}

TEST_F(DataPointUploadTest, MembersInOrder) {
  add("main", "a1", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "1");
  // Kind 1 publishes no value, so "a2" must still be listed, but with its "id" alone.
  add("main", "a2", SIG_TYPE_FLOAT, 1, "2");
  add("sub", "b1", SIG_TYPE_INT, SIG_KIND_EVENT, "3");
  upload();
  ASSERT_EQ(recorder.calls.size(), 1u);
  Decoded d = decode(recorder.calls[0].frame);
  ASSERT_NE(d.snapshot, nullptr);
  EXPECT_EQ(keys(d.snapshot.get()), (std::vector<std::string>{"fsuid", "Time", "devlist"}));
  json_object* devlist = json_object_object_get(d.snapshot.get(), "devlist");
  ASSERT_EQ(json_object_array_length(devlist), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(keys(json_object_array_get_idx(devlist, i)),
              (std::vector<std::string>{"dev", "idlist"}));
  }
  EXPECT_EQ(devices_of(recorder.calls), (std::vector<std::vector<std::string>>{{"main", "sub"}}));
  std::vector<Signal> sigs = signals_of(recorder.calls);
  ASSERT_EQ(sigs.size(), 3u);
  EXPECT_EQ(sigs[0].id, "a1");
  EXPECT_EQ(sigs[0].keys, (std::vector<std::string>{"id", "Value"}));
  EXPECT_EQ(sigs[1].id, "a2");
  EXPECT_EQ(sigs[1].keys, std::vector<std::string>{"id"});
  EXPECT_EQ(sigs[2].dev, "sub");
}

TEST_F(DataPointUploadTest, ValueTextsByKindAndType) {
  // The kind decides whether there is a value and how many decimals a float gets: 21.5 becomes
  // "21.500" with SIG_KIND_DEC3 and "21.500000" with SIG_KIND_DEC6 or SIG_KIND_EVENT. Integers and
  // strings ignore the decimals, so the string "21.5" stays as fed. The long negative row is the
  // lowest finite float, whose text needs 1 + 39 + 1 + 3 = 44 characters.
  const struct {
    int type;
    int kind;
    const char* input;
    const char* value;  // null: no "Value"
  } cases[] = {
      {SIG_TYPE_FLOAT, SIG_KIND_DEC3, "21.5", "21.500"},
      {SIG_TYPE_FLOAT, SIG_KIND_DEC6, "21.5", "21.500000"},
      {SIG_TYPE_FLOAT, SIG_KIND_EVENT, "21.5", "21.500000"},
      {SIG_TYPE_FLOAT, 1, "21.5", nullptr},
      {SIG_TYPE_FLOAT, 5, "21.5", nullptr},
      {SIG_TYPE_FLOAT, SIG_KIND_CHANGE, "21.5", nullptr},
      {SIG_TYPE_FLOAT, SIG_KIND_DEC3, "-340282346638528859811704183484516925440",
       "-340282346638528859811704183484516925440.000"},
      {SIG_TYPE_INT, SIG_KIND_DEC3, "7", "7"},
      {SIG_TYPE_INT, SIG_KIND_DEC6, "-12", "-12"},
      {SIG_TYPE_INT, SIG_KIND_EVENT, "0", "0"},
      {SIG_TYPE_INT, SIG_KIND_CHANGE, "1", nullptr},
      {SIG_TYPE_STRING, SIG_KIND_DEC6, "on \"line\"", "on \"line\""},
      {SIG_TYPE_STRING, SIG_KIND_DEC3, "21.5", "21.5"},
      {SIG_TYPE_STRING, 1, "off", nullptr},
      {7, SIG_KIND_DEC3, "1.25", "1.250"},  // unknown type codes are floats
      {7, SIG_KIND_DEC6, "1.25", "1.250000"},
  };
  int n = 0;
  // All cases become signals of one device, in table order, so sigs[i] belongs to cases[i] after
  // the upload.
  for (const auto& c : cases) add("dev", "s" + std::to_string(n++), c.type, c.kind, c.input);
  upload();
  std::vector<Signal> sigs = signals_of(recorder.calls);
  ASSERT_EQ(sigs.size(), std::size(cases));
  for (size_t i = 0; i < sigs.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.kind) + " " + c.input);
    if (c.value == nullptr) {
      EXPECT_FALSE(sigs[i].value.has_value());
    } else {
      EXPECT_EQ(sigs[i].value, std::optional<std::string>(c.value));
    }
  }
}

// The value texts are the helpers' texts whatever the float: checked against them over
// a spread of values, in the default rounding mode and in one where the upload leaves
// the texts to the helpers.
TEST_F(DataPointUploadTest, FloatAndIntegerTextsAreTheHelpersTexts) {
  std::vector<std::pair<int, std::string>> inputs;  // kind, value text
  for (int i = -60; i <= 60; ++i) {
    // The exponent takes the sign of i, as % does in C++. For i = 3 the text is 1.37 * 2^6 = 87.68
    // with exponent 3, so "87.680000e3". For i = -3 the exponent is -3.
    const std::string value = std::to_string(std::ldexp(1.37, i * 2)) + "e" + std::to_string(i % 5);
    inputs.emplace_back(i % 2 == 0 ? SIG_KIND_DEC3 : SIG_KIND_DEC6, value);
  }
  // Values at rounding edges and signed zeros. 0.0625 is exact in binary and lies halfway between
  // 0.062 and 0.063, so its three-decimal text depends on the rounding mode.
  for (const char* v : {"0.0005", "-0.0005", "0.0000005", "-0.0000005", "0.0625", "2.5", "-0"}) {
    inputs.emplace_back(SIG_KIND_DEC3, v);
    inputs.emplace_back(SIG_KIND_EVENT, v);
  }
  int n = 0;
  // Each input goes in twice, as a float under device "f" and as an integer under "i". The shared
  // counter gives the floats even numbers and the integers odd ones.
  for (const auto& [kind, value] : inputs) {
    add("f", "s" + std::to_string(n++), SIG_TYPE_FLOAT, kind, value);
    add("i", "s" + std::to_string(n++), SIG_TYPE_INT, kind, value);
  }
  for (int mode : {FE_TONEAREST, FE_UPWARD}) {
    // The mode stays set until the expected texts are built, because the helpers have to run in
    // the same mode as the upload for the texts to be comparable.
    ASSERT_EQ(std::fesetround(mode), 0);
    recorder.calls.clear();
    upload();
    std::vector<std::string> expected;
    {
      // The walk below follows raw node pointers, so the lock is held for all of it and released
      // at the end of this block.
      fsulink::registry::Lock lock;
      for (DevListNode* dev = fsulink::registry::head_locked(); dev != nullptr; dev = dev->next) {
        for (SignalListNode* sig = dev->signal_list; sig != nullptr; sig = sig->next) {
          // Same choice as the upload: the type comes first, then three decimals for SIG_KIND_DEC3
          // and six for the rest. This suffices because each kind fed in this test carries a
          // value.
          expected.push_back(sig->type == SIG_TYPE_INT    ? Return_IntString(sig->value.iv)
                             : sig->kind == SIG_KIND_DEC3 ? Return_FloatString_three(sig->value.v)
                                                          : Return_FloatString(sig->value.v));
        }
      }
    }
    // Restored before the frames are decoded, so that neither the JSON parsing nor a later test
    // runs with upward rounding.
    std::fesetround(FE_TONEAREST);
    std::vector<std::string> published;
    // A missing value turns into "-", which keeps the two lists aligned and makes the comparison
    // fail at the right place.
    for (const Signal& s : signals_of(recorder.calls)) published.push_back(s.value.value_or("-"));
    EXPECT_EQ(published, expected) << "rounding mode " << mode;
  }
}

TEST_F(DataPointUploadTest, StringSignalWithoutTextGivesAnEmptyValue) {
  add("dev", "s", SIG_TYPE_STRING, SIG_KIND_DEC6, "text");
  char* saved = nullptr;
  {
    fsulink::registry::Lock lock;
    SignalListNode* sig = fsulink::registry::head_locked()->signal_list;
    // The pointer is kept and put back after the upload, so the node holds its own text again.
    // Both changes are made under the lock, which is released before upload() runs.
    saved = sig->value.sv;
    sig->value.sv = nullptr;
  }
  upload();
  {
    fsulink::registry::Lock lock;
    fsulink::registry::head_locked()->signal_list->value.sv = saved;
  }
  std::vector<Signal> sigs = signals_of(recorder.calls);
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_EQ(sigs[0].value, std::optional<std::string>(""));
}

TEST_F(DataPointUploadTest, HeaderCarriesTheWrapperLengthAndPayloadIsThreeMore) {
  for (int devices : {1, 3, 40}) {
    // The registry only grows here: 1, then 3, then 40 devices. The calls are cleared each round,
    // so the single frame is that of the current size.
    fill(devices, 5);
    recorder.calls.clear();
    upload();
    ASSERT_EQ(recorder.calls.size(), 1u);
    const std::string& frame = recorder.calls[0].frame;
    Decoded d = decode(frame);
    EXPECT_EQ(d.header_length, d.wrapper.size());
    EXPECT_EQ(frame.size(), d.wrapper.size() + 3);
  }
  // Makes sure that the last round needed more than the low length byte, so the high byte really
  // took part in the check.
  EXPECT_GT(decode(recorder.calls[0].frame).wrapper.size(), 256u);
}

TEST_F(DataPointUploadTest, ASnapshotOverTheLimitGoesAsWholeSnapshotsOfWholeDevices) {
  fill(60, 30);  // about 80 KB of wrapper
  EXPECT_EQ(upload(), 0);
  ASSERT_GE(recorder.calls.size(), 2u);
  std::vector<std::string> seen;
  for (const Published& p : recorder.calls) {
    Decoded d = decode(p.frame);
    ASSERT_NE(d.snapshot, nullptr);
    EXPECT_LE(d.wrapper.size(), kLimit);
    EXPECT_EQ(d.header_length, d.wrapper.size());
    EXPECT_EQ(p.frame.size(), d.wrapper.size() + 3);
    EXPECT_EQ(keys(d.snapshot.get()), (std::vector<std::string>{"fsuid", "Time", "devlist"}));
    EXPECT_STREQ(json_object_get_string(json_object_object_get(d.snapshot.get(), "fsuid")), kFsuId);
  }
  // Joins the device lists of all frames. A device missing, repeated or split over two frames
  // would make this differ from the expected list.
  for (const auto& frame : devices_of(recorder.calls))
    seen.insert(seen.end(), frame.begin(), frame.end());
  std::vector<std::string> expected;
  for (int k = 0; k < 60; ++k) expected.push_back("dev" + std::to_string(k));
  EXPECT_EQ(seen, expected);  // every device once, in registry order
  std::vector<Signal> sigs = signals_of(recorder.calls);
  ASSERT_EQ(sigs.size(), 60u * 30u);  // every signal once: devices are whole
  // Signals arrive device by device, 30 each: entry 65 must be dev2 (65 / 30) and s5 (65 % 30).
  for (size_t i = 0; i < sigs.size(); ++i) {
    EXPECT_EQ(sigs[i].dev, "dev" + std::to_string(i / 30));
    EXPECT_EQ(sigs[i].id, "s" + std::to_string(i % 30));
  }
}

// Later frames of an upload reuse the signal objects of earlier ones: each still carries
// its own signal's ID and value, with "Value" exactly where the kind gives one.
TEST_F(DataPointUploadTest, EverySignalOfAManyFrameUploadCarriesItsOwnIdAndValue) {
  std::vector<Signal> expected;
  for (int k = 0; k < 50; ++k) {
    const std::string dev = "dev" + std::to_string(k);
    for (int j = 0; j < 40; ++j) {
      // IDs and values of lengths that change from signal to signal.
      const std::string id =
          std::string(static_cast<size_t>((k + j) % 12), 'x') + std::to_string(j);
      // One signal in three has no value, and the pattern shifts with each device. For k = 1, j =
      // 7 the sum 14 leaves 2, so the value is sent. The ID is "xxxxxxxx7", and as 8 divides by 4
      // it is a string signal with the text "vvvvvvv/dev1".
      const int kind = (k * 7 + j) % 3 == 0 ? 1 : SIG_KIND_DEC6;
      const bool text = (k + j) % 4 == 0;
      const std::string input = text ? std::string(static_cast<size_t>(j % 9), 'v') + "/" + dev
                                     : std::to_string(k * 1000 + j);
      add(dev, id, text ? SIG_TYPE_STRING : SIG_TYPE_INT, kind, input);
      Signal s{dev, id, {"id"}, {}};
      if (kind != 1) {
        s.keys.push_back("Value");
        // Integers and strings are published exactly as fed, so the input doubles as the expected
        // text.
        s.value = input;
      }
      expected.push_back(s);
    }
  }
  upload();
  // With a single frame nothing would be reused between frames and the test would prove nothing.
  ASSERT_GE(recorder.calls.size(), 2u);
  std::vector<Signal> sigs = signals_of(recorder.calls);
  ASSERT_EQ(sigs.size(), expected.size());
  for (size_t i = 0; i < sigs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sigs[i].dev, expected[i].dev);
    EXPECT_EQ(sigs[i].id, expected[i].id);
    EXPECT_EQ(sigs[i].keys, expected[i].keys);
    EXPECT_EQ(sigs[i].value, expected[i].value);
  }
}

// Uploads reuse the signal objects of the upload before: what changed in between shows.
TEST_F(DataPointUploadTest, ASecondUploadCarriesTheValuesOfItsOwnTime) {
  for (int j = 0; j < 20; ++j) {
    add("dev", "s" + std::to_string(j), SIG_TYPE_INT, j % 2 == 0 ? SIG_KIND_DEC3 : 1, "1");
  }
  upload();
  for (int j = 0; j < 20; ++j) {  // the kinds swap, so "Value" moves to the other signals
    add("dev", "s" + std::to_string(j), SIG_TYPE_INT, j % 2 == 0 ? 1 : SIG_KIND_DEC3,
        std::to_string(1000000 + j));
  }
  add("dev", "new", SIG_TYPE_STRING, SIG_KIND_DEC6, "text");
  // Drops the first upload's frames, so that the signals read below come from the second alone.
  recorder.calls.clear();
  upload();
  std::vector<Signal> sigs = signals_of(recorder.calls);
  ASSERT_EQ(sigs.size(), 21u);
  for (int j = 0; j < 20; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(sigs[j].id, "s" + std::to_string(j));
    // For j = 4 the first upload sent "1" and the second must send only the ID. For j = 5 it is
    // the other way round, and the value is "1000005".
    if (j % 2 == 0) {
      EXPECT_EQ(sigs[j].keys, std::vector<std::string>{"id"});
    } else {
      EXPECT_EQ(sigs[j].value, std::optional<std::string>(std::to_string(1000000 + j)));
    }
  }
  EXPECT_EQ(sigs[20].value, std::optional<std::string>("text"));
}

TEST_F(DataPointUploadTest, FramesAreFilledUpToTheLimit) {
  fill(100, 30);
  upload();
  ASSERT_GE(recorder.calls.size(), 2u);
  // The first device of each following frame would not have fitted into the frame before.
  for (size_t f = 0; f + 1 < recorder.calls.size(); ++f) {
    Decoded here = decode(recorder.calls[f].frame);
    Decoded next = decode(recorder.calls[f + 1].frame);
    ASSERT_NE(here.snapshot, nullptr);
    ASSERT_NE(next.snapshot, nullptr);
    json_object* first =
        json_object_array_get_idx(json_object_object_get(next.snapshot.get(), "devlist"), 0);
    // json_object_array_add() takes over a reference, while the next snapshot still owns and frees
    // the device. The extra reference from json_object_get() lets both documents hold it.
    json_object_array_add(json_object_object_get(here.snapshot.get(), "devlist"),
                          json_object_get(first));
    // The enlarged snapshot is wrapped again because the limit applies to the wrapper, where each
    // quote of the snapshot takes two bytes.
    JsonPtr wrapper = fsulink::messages::json_new_object();
    fsulink::messages::json_add_string(wrapper.get(), "content", json_text(here.snapshot.get()));
    EXPECT_GT(json_text(wrapper.get()).size(), kLimit) << "frame " << f;
  }
}

TEST_F(DataPointUploadTest, JustUnderTheLimitStaysOneFrame) {
  // Grow one device until the snapshot no longer fits one frame: the step before is
  // one frame with its wrapper close to the limit.
  std::string last_single;
  for (int j = 0;; ++j) {
    add("dev", "sig" + std::to_string(j), SIG_TYPE_FLOAT, SIG_KIND_DEC6, "1");
    recorder.calls.clear();
    upload();
    // Ends the otherwise endless loop at the first upload that needs two frames. last_single then
    // still holds the frame of the step before.
    if (recorder.calls.size() > 1) break;
    last_single = recorder.calls[0].frame;
  }
  Decoded d = decode(last_single);
  EXPECT_LE(d.wrapper.size(), kLimit);
  // One more signal costs about 50 bytes of escaped text, for example with ID "sig1000" and value
  // "1.000000". The last single frame must therefore end less than 100 bytes below the limit.
  EXPECT_GT(d.wrapper.size(), kLimit - 100);
  EXPECT_EQ(d.header_length, d.wrapper.size());
}

TEST_F(DataPointUploadTest, ADeviceTooLargeForOneFrameIsSplitBySignals) {
  add("before", "x", SIG_TYPE_INT, SIG_KIND_DEC6, "1");
  // At about 50 bytes each in the wrapper, 4000 signals come to nearly 200 KB, several times what
  // a frame can hold.
  for (int j = 0; j < 4000; ++j) {
    add("huge", "s" + std::to_string(j), SIG_TYPE_STRING, SIG_KIND_DEC6,
        "value-" + std::to_string(j));
  }
  add("after", "y", SIG_TYPE_INT, SIG_KIND_DEC6, "2");
  EXPECT_EQ(upload(), 0);
  std::vector<std::vector<std::string>> frames = devices_of(recorder.calls);
  // One frame for "before", one for "after" and at least two pieces of "huge".
  ASSERT_GE(frames.size(), 4u);
  // "before" fits its own frame; the pieces of "huge" fill frames alone; then "after".
  EXPECT_EQ(frames.front(), std::vector<std::string>{"before"});
  EXPECT_EQ(frames.back(), std::vector<std::string>{"after"});
  for (size_t f = 1; f + 1 < frames.size(); ++f)
    EXPECT_EQ(frames[f], std::vector<std::string>{"huge"});
  for (const Published& p : recorder.calls) {
    Decoded d = decode(p.frame);
    EXPECT_LE(d.wrapper.size(), kLimit);
    EXPECT_EQ(d.header_length, d.wrapper.size());
  }
  std::vector<Signal> sigs = signals_of(recorder.calls);
  ASSERT_EQ(sigs.size(), 4002u);
  EXPECT_EQ(sigs.front().id, "x");
  EXPECT_EQ(sigs.back().id, "y");
  for (int j = 0; j < 4000; ++j) {
    // Shifted by one because the signal "x" of the first device comes before those of "huge".
    EXPECT_EQ(sigs[static_cast<size_t>(j) + 1].id, "s" + std::to_string(j));
    EXPECT_EQ(sigs[static_cast<size_t>(j) + 1].value, "value-" + std::to_string(j));
  }
}

TEST_F(DataPointUploadTest, ASignalTooLargeForAnyFrameIsLeftOutAndLogged) {
  add("dev", "small1", SIG_TYPE_INT, SIG_KIND_DEC6, "1");
  // 70000 characters exceed the 65535 limit even with nothing else in the frame, so splitting
  // cannot help. The signals on both sides of it must still go out, and the upload still returns
  // 0.
  add("dev", "big", SIG_TYPE_STRING, SIG_KIND_DEC6, std::string(70000, 'v'));
  add("dev", "small2", SIG_TYPE_INT, SIG_KIND_DEC6, "2");
  clear_log();
  EXPECT_EQ(upload(), 0);
  std::vector<Signal> sigs = signals_of(recorder.calls);
  ASSERT_EQ(sigs.size(), 2u);
  EXPECT_EQ(sigs[0].id, "small1");
  EXPECT_EQ(sigs[1].id, "small2");
  for (const Published& p : recorder.calls) EXPECT_LE(p.frame.size(), kLimit + 3);
  bool logged = false;
  for (const LogLine& l : read_log()) {
    logged |= l.text.find("signal big of device dev too long") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(DataPointUploadTest, StopsAtTheFirstRefusedFrameAndReturnsItsResult) {
  fill(100, 30);
  // The second frame is refused. The count of two calls shows that the remaining frames were not
  // offered after that.
  recorder.results = {0, -3};
  EXPECT_EQ(upload(), -3);
  EXPECT_EQ(recorder.calls.size(), 2u);
  recorder.calls.clear();
  // A positive result counts as a refusal too: anything other than 0 stops the upload and is
  // returned unchanged.
  recorder.results = {5};
  EXPECT_EQ(upload(), 5);
  EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(DataPointUploadTest, RunLogEntriesInOrderWithThePasswordMasked) {
  add("main", "a", SIG_TYPE_FLOAT, SIG_KIND_DEC6, "1");
  add("main", "b", SIG_TYPE_FLOAT, SIG_KIND_DEC6, "1");
  add("sub", "c", SIG_TYPE_INT, SIG_KIND_DEC3, "1");
  // Only "main" gets attributes. "sub" keeps empty ones, yet its entry must show the mask as well,
  // so the log does not reveal whether a password is set.
  SU_UPDATE_Dev_Attribute("main", "prod-A", "name-A", "s3cret-pass");
  clear_log();
  upload();
  ASSERT_EQ(recorder.calls.size(), 1u);
  const std::string wrapper = recorder.calls[0].frame.substr(3);
  const std::string L = std::to_string(wrapper.size());
  char head[64];
  // The two length bytes are logged in hexadecimal without leading zeros: a wrapper of 300 bytes
  // gives head[1]:1 and head[2]:2c.
  std::snprintf(head, sizeof head, "head[0]:3 head[1]:%x head[2]:%x",
                static_cast<unsigned>(wrapper.size() >> 8),
                static_cast<unsigned>(wrapper.size() & 0xff));
  const std::string mask = fsulink::logging::kSecretMask;
  // The depth comes first, then three entries per device (attributes, index, signal count), and
  // last the three entries of the frame. A new or moved log call in the upload has to be matched
  // here.
  std::vector<LogLine> expected = {
      {"DEV_ONENET_upload_ALL", "Read_list_dev_Depth=2\r\n"},
      {"mq pub info", "main attr:name-A | " + mask + " | prod-A "},
      {"mq pub info", "DEV_ONENET_upload_ALL,subdev_index=0,subdev=main"},
      {"DEV_ONENET_upload_ALL", "S_index=2\r\n"},
      {"mq pub info", "sub attr: | " + mask + " |  "},
      {"mq pub info", "DEV_ONENET_upload_ALL,subdev_index=1,subdev=sub"},
      {"DEV_ONENET_upload_ALL", "S_index=1\r\n"},
      {"DEV_ONENET_upload_ALL", "unsigned int:4 json_len:" + L + " " + head + "\r\n"},
      {"mq pub content", "String_out=" + wrapper + "\r\n"},
      {"mq pub info", "DEV_ONENET_upload_ALL"},
  };
  std::vector<LogLine> log = read_log();
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].tag, expected[i].tag) << i;
    EXPECT_EQ(log[i].text, expected[i].text) << i;
  }
  // Searches the raw file and not the parsed entries, so the password is found wherever it might
  // stand.
  EXPECT_EQ(run_log_text().find("s3cret-pass"), std::string::npos);
}

TEST_F(DataPointUploadTest, ContentEntryShowsAFrameUpTo4KiBThenItsLength) {
  struct Case {
    const char* name;
    int signals;  // the registry only grows: each case adds to the one before
    size_t min_wrapper, max_wrapper;
  };
  // The second case feeds s0 again, which only updates it, so the device ends up with 120 signals
  // and not 121.
  const Case cases[] = {{"about 100 bytes", 1, 60, 200}, {"about 5000 bytes", 120, 4500, 6000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int j = 0; j < c.signals; ++j) {
      add("main", "s" + std::to_string(j), SIG_TYPE_FLOAT, SIG_KIND_DEC6, "21.5");
    }
    recorder.calls.clear();
    clear_log();
    upload();
    ASSERT_EQ(recorder.calls.size(), 1u);
    const std::string wrapper = recorder.calls[0].frame.substr(3);
    // The size window makes sure that each case really lies on its side of the 4096-byte border.
    ASSERT_GE(wrapper.size(), c.min_wrapper);
    ASSERT_LE(wrapper.size(), c.max_wrapper);
    // A wrapper of 5000 bytes is logged as its first 4096 bytes followed by "... (5000 bytes)".
    // One of exactly 4096 bytes is still logged whole.
    const std::string expected = wrapper.size() <= 4096
                                     ? "String_out=" + wrapper + "\r\n"
                                     : "String_out=" + wrapper.substr(0, 4096) + "... (" +
                                           std::to_string(wrapper.size()) + " bytes)\r\n";
    std::vector<std::string> contents;
    for (const LogLine& l : read_log()) {
      if (l.tag == "mq pub content") contents.push_back(l.text);
    }
    EXPECT_EQ(contents, std::vector<std::string>{expected});
  }
}

TEST_F(DataPointUploadTest, EachFrameOfASplitUploadIsLogged) {
  fill(100, 30);
  clear_log();
  upload();
  size_t contents = 0;
  size_t pub_info = 0;
  for (const LogLine& l : read_log()) {
    contents += l.tag == "mq pub content";
    // The text must match in full, because the per-device entries share this tag and some begin
    // with the same words.
    pub_info += l.tag == "mq pub info" && l.text == "DEV_ONENET_upload_ALL";
  }
  EXPECT_EQ(contents, recorder.calls.size());
  EXPECT_EQ(pub_info, recorder.calls.size());
}

namespace {
// The exported function takes a plain function pointer, which cannot capture anything, so the
// callback finds the test's vector through this variable. It must be set before the callback runs.
std::vector<Published>* exported_calls = nullptr;
int record_exported(MQTT_OPTIONS* s, int* state, int qos, const char* topic, const char* payload,
                    int length) {
  exported_calls->push_back(
      {s, state, qos, topic, std::string(payload, static_cast<size_t>(length))});
  return 0;
}
}  // namespace

TEST_F(DataPointUploadTest, ExportedUploadPassesItsPublishFunctionThrough) {
  fill(2, 2);
  std::vector<Published> calls;
  exported_calls = &calls;
  EXPECT_EQ(DEV_ONENET_upload_ALL("ignored", &session, &state, 0, "$dp", record_exported), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].session, &session);
  EXPECT_EQ(calls[0].state, &state);
  EXPECT_EQ(calls[0].qos, 0);
  EXPECT_EQ(calls[0].topic, "$dp");
  EXPECT_EQ(devices_of(calls), (std::vector<std::vector<std::string>>{{"dev0", "dev1"}}));
  // Neither a null first argument nor a null publish function is an error here: the result is 0.
  EXPECT_EQ(DEV_ONENET_upload_ALL(nullptr, &session, &state, 0, "$dp", nullptr), 0);
  // The vector is local to this test, so the pointer must not outlive it.
  exported_calls = nullptr;
}

TEST_F(DataPointUploadTest, PublishRunsWithoutTheRegistryLockAndIntakeGoesOn) {
  fill(100, 30);
  int added = 0;
  fsulink::messages::PublishFunction publish = [&](MQTT_OPTIONS*, int*, int, const char*,
                                                   const char* payload, int length) {
    // Would deadlock if the upload still held the registry lock.
    EXPECT_EQ(Read_list_dev_Depth(), 100 + added);
    add("late" + std::to_string(added++), "s", SIG_TYPE_INT, SIG_KIND_DEC6, "1");
    recorder.calls.push_back(
        {nullptr, nullptr, 0, "", std::string(payload, static_cast<size_t>(length))});
    return 0;
  };
  fsulink::messages::PublishSink sink(&session, &state, 1, "$dp", publish);
  EXPECT_EQ(upload_all(sink).rc, 0);
  // At least two frames are needed: the device added during the first then exists before the
  // second is sent, and the check below shows that it is not picked up.
  ASSERT_GE(added, 2);
  // The upload lists the devices that were there when it began, each once.
  std::vector<std::string> seen;
  for (const auto& frame : devices_of(recorder.calls))
    seen.insert(seen.end(), frame.begin(), frame.end());
  ASSERT_EQ(seen.size(), 100u);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(seen[static_cast<size_t>(k)], "dev" + std::to_string(k));
}
