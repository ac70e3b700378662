#pragma once
// The answer of the registration server as it arrives: collected until its header block
// and the body that Content-Length announces are in, or the body holds one whole JSON
// value, within a fixed cap. Servers often write the headers and the body in separate
// segments, so the first read alone is not the answer; and one that keeps the connection
// open (the request asks for keep-alive) without a Content-Length must not cost the
// whole wait.
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace fsulink::network {

// Largest answer read; more is left unread.
inline constexpr size_t kAnswerCap = size_t{16} * 1024;

// Finds where one JSON object ends in a text that arrives piece by piece: from its first
// '{', brackets are counted outside strings, and escapes inside them are skipped. It
// judges only the nesting, not the grammar; the body is parsed afterwards.
class JsonValueEnd {
 public:
  // Takes the next piece of the text; true once the value has closed.
  bool take(std::string_view piece);
  bool closed() const { return closed_; }

 private:
  void step(char c);

  bool started_ = false;
  bool closed_ = false;
  bool in_string_ = false;
  bool escaped_ = false;
  size_t depth_ = 0;
};

class AnswerReader {
 public:
  explicit AnswerReader(size_t cap = kAnswerCap);
  // The answer may carry a device secret: the buffer is wiped before it is released.
  ~AnswerReader();
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  // Where the next bytes go, and how many fit; commit() takes what was written there.
  char* tail() { return buffer_.get() + used_; }
  size_t room() const { return cap_ - used_; }
  void commit(size_t n);

  // Header block and announced body in, the body's JSON value closed, or the cap
  // reached. Otherwise the answer ends when the server closes or the wait ends.
  bool whole() const;
  std::string_view bytes() const { return {buffer_.get(), used_}; }

 private:
  void look_for_header_end();
  void scan_body();

  std::unique_ptr<char[]> buffer_;
  size_t cap_;
  size_t used_ = 0;
  size_t scanned_ = 0;                   // bytes already searched for the empty line
  size_t header_end_ = 0;                // past the empty line; 0 until it has arrived
  size_t scanned_body_ = 0;              // bytes already given to json_end_
  std::optional<size_t> announced_end_;  // header_end_ + Content-Length
  JsonValueEnd json_end_;
};

// The value of the Content-Length header in a header block, or nullopt when there is
// none, it is not a plain decimal number, or several of them disagree.
std::optional<size_t> content_length(std::string_view header_block);

// What follows the header block, from its first '{' to the end of the answer.
struct JsonBody {
  std::string_view text;
  int missing = 0;  // 1: no empty line after the headers; 2: no '{' after it
};
JsonBody json_body(std::string_view answer);

}  // namespace fsulink::network
