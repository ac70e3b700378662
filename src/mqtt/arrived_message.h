#pragma once
// A message as the MQTT library hands it to a message-arrived callback. The message and
// its topic belong to the callback once it is called; they are released on every way out.
// The payload carries no terminator: its length bounds every read of it.
#include <MQTTClient.h>

#include <cstring>

namespace fsulink::mqtt {

class ArrivedMessage {
 public:
  // topic_len as the library gives it: set only when the topic holds a zero byte.
  ArrivedMessage(char* topic, int topic_len, MQTTClient_message* message)
      : topic_(topic), topic_len_(topic_len), message_(message) {}
  ~ArrivedMessage() {
    if (message_ != nullptr) MQTTClient_freeMessage(&message_);
    if (topic_ != nullptr) MQTTClient_free(topic_);
  }
  ArrivedMessage(const ArrivedMessage&) = delete;
  ArrivedMessage& operator=(const ArrivedMessage&) = delete;

  bool whole() const { return topic_ != nullptr && message_ != nullptr; }
  const char* topic() const { return topic_; }
  int topic_length() const {
    if (topic_ == nullptr) return 0;
    return topic_len_ > 0 ? topic_len_ : static_cast<int>(std::strlen(topic_));
  }
  const char* payload() const {
    return has_payload() ? static_cast<const char*>(message_->payload) : "";
  }
  int payload_length() const {
    return has_payload() && message_->payloadlen > 0 ? message_->payloadlen : 0;
  }

 private:
  bool has_payload() const { return message_ != nullptr && message_->payload != nullptr; }

  char* topic_;
  int topic_len_;
  MQTTClient_message* message_;
};

}  // namespace fsulink::mqtt
