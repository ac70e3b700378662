#pragma once
// Property read and write requests of the ctiot family: the requested signals are marked
// (read) or written through the host's callback (write), and the reply builder answers.
#include <json-c/json.h>

#include <cstdint>
#include <optional>
#include <string>

#include "messages/publish_target.h"

namespace fsulink::messages {

inline constexpr int kServed = 0;
inline constexpr int kMissingKey = 5001;
inline constexpr int kNoSuchSubDevice = 5102;
inline constexpr int kNoPropertyFound = 5103;
inline constexpr int kNoPropertyWritten = 5104;

// Message IDs and sub-device IDs are 100-byte texts.
inline constexpr size_t kMaxRequestId = 99;
// The reply topic is a 512-byte text.
inline constexpr size_t kMaxReplyTopic = 511;

enum class PropertyAccess { read, write };

// What a request carries, once its leading keys are read.
struct PropertyRequest {
  PropertyAccess access = PropertyAccess::read;
  std::string device_id;
  std::optional<int64_t> is_sub_device;
  std::optional<int64_t> request_type;
  std::string message_id;     // empty unless valid
  std::string sub_device_id;  // empty unless read
  int err = kServed;

  bool names_sub_device() const;
  const std::string& addressed_device() const;
  // 0 asynchronous; without a valid request type the request is treated as asynchronous.
  int64_t type() const { return request_type.value_or(0); }
};

// Reads the leading keys; nullopt when the payload is no object or names no known device
// (such a request gets no reply).
std::optional<PropertyRequest> open_property_request(json_object* payload, PropertyAccess access);

// The addressed device's check, the error code's log entry, the reply topic and the reply.
void answer_property_request(PropertyRequest& request, const PublishTarget& to);

// run false answers the request as refused: nothing read or written, the reply carries
// the access's own failure (5103 for a read, 5104 for a write).
void serve_property_read(json_object* payload, const PublishTarget& to, bool run = true);
void serve_property_write(json_object* payload, const PublishTarget& to, bool run = true);

// A request opened from a message that waited beyond the downlink queue's room.
void refuse_property_request(PropertyRequest& request, const PublishTarget& to);

}  // namespace fsulink::messages
