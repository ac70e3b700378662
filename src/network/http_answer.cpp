/*
 * Collects an HTTP answer piece by piece in a fixed buffer and tells when to stop reading. After
 * bytes are written at tail(), commit() looks for the empty line that ends the headers and, once
 * it is found, feeds the body to the bracket counter. whole() then goes by the announced length,
 * the closed JSON value or the full buffer, whichever comes first. json_body() returns a view into
 * the answer it is given, so those bytes must outlive it.
 */
#include "network/http_answer.h"

#include <string.h>
#include <strings.h>

#include <cctype>
#include <limits>

namespace fsulink::network {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kContentLength = "content-length:";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<size_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const size_t digit = static_cast<size_t>(c - '0');
    // Checked before multiplying, because size_t wraps silently: value * 10 + digit fits exactly
    // when value is at most (max - digit) / 10.
    if (value > (std::numeric_limits<size_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<size_t> content_length(std::string_view header_block) {
  std::optional<size_t> found;
  while (!header_block.empty()) {
    const size_t eol = header_block.find("\r\n");
    const std::string_view line = header_block.substr(0, eol);
    header_block.remove_prefix(eol == std::string_view::npos ? header_block.size() : eol + 2);
    if (!starts_with_ignoring_case(line, kContentLength)) continue;
    const std::optional<size_t> value = decimal(trimmed(line.substr(kContentLength.size())));
    if (!value || (found && *found != *value)) return std::nullopt;
    found = value;
  }
  return found;
}

bool JsonValueEnd::take(std::string_view piece) {
  for (size_t i = 0; i < piece.size() && !closed_; ++i) step(piece[i]);
  return closed_;
}

void JsonValueEnd::step(char c) {
  if (!started_) {
    started_ = c == '{';
    depth_ = started_ ? 1 : 0;
  } else if (in_string_) {
    // escaped_ still describes the previous character, so it is read here before the next line
    // updates it. In "a\"b" the backslash sets it, the quote after it leaves the string open, and
    // the last quote closes it.
    in_string_ = escaped_ || c != '"';
    escaped_ = !escaped_ && c == '\\';
  } else if (c == '"') {
    in_string_ = true;
  } else if (c == '{' || c == '[') {
    ++depth_;
  } else if ((c == '}' || c == ']') && --depth_ == 0) {
    // take() feeds nothing more once this is set, so depth_ is at least 1 at each closing bracket
    // and its decrement cannot wrap.
    closed_ = true;
  }
}

AnswerReader::AnswerReader(size_t cap) : buffer_(new char[cap]), cap_(cap) {}

AnswerReader::~AnswerReader() { explicit_bzero(buffer_.get(), used_); }

void AnswerReader::commit(size_t n) {
  used_ += n < room() ? n : room();
  if (header_end_ == 0) look_for_header_end();
  if (header_end_ != 0) scan_body();
}

// The body is scanned once, each byte when it arrives.
void AnswerReader::scan_body() {
  const size_t from = scanned_body_ > header_end_ ? scanned_body_ : header_end_;
  json_end_.take(bytes().substr(from));
  scanned_body_ = used_;
}

// Each look starts where the previous one stopped, less a possibly split empty line, so
// an answer that trickles in byte by byte is still scanned once.
void AnswerReader::look_for_header_end() {
  // With 10 bytes already searched, the search resumes at 7, so a "\r\n\r" held there can be
  // completed by the next byte.
  const size_t from = scanned_ >= kHeaderEnd.size() ? scanned_ - (kHeaderEnd.size() - 1) : 0;
  scanned_ = used_;
  const size_t at = bytes().find(kHeaderEnd, from);
  if (at == std::string_view::npos) return;
  header_end_ = at + kHeaderEnd.size();
  const std::optional<size_t> length = content_length(bytes().substr(0, at));
  // header_end_ is at most cap_, so this subtraction cannot wrap, whereas header_end_ + *length
  // could for a huge announced length.
  if (length && *length <= cap_ - header_end_) announced_end_ = header_end_ + *length;
  // A body announced larger than the cap is read up to the cap.
  if (length && !announced_end_) announced_end_ = cap_;
}

bool AnswerReader::whole() const {
  return used_ >= cap_ || (announced_end_ && used_ >= *announced_end_) || json_end_.closed();
}

JsonBody json_body(std::string_view answer) {
  const size_t header_end = answer.find(kHeaderEnd);
  if (header_end == std::string_view::npos) return {{}, 1};
  const size_t brace = answer.find('{', header_end + kHeaderEnd.size());
  if (brace == std::string_view::npos) return {{}, 2};
  return {answer.substr(brace), 0};
}

}  // namespace fsulink::network
