#pragma once
// The record the session owns: a copy of the record it was launched with, and the
// context the analyser and the reply builders receive. Its mutex is its own but not the
// one held: everybody holds the exported record's, the one a host can reach. Upload
// period and early-upload request stay in the exported record (records/session_view.h).
#include <pthread.h>

#include "fsulink.h"

namespace fsulink::mqtt {

class SessionRecord {
 public:
  explicit SessionRecord(const MQTT_OPTIONS& launched);
  ~SessionRecord();
  SessionRecord(const SessionRecord&) = delete;
  SessionRecord& operator=(const SessionRecord&) = delete;

  MQTT_OPTIONS& operator*() { return record_; }
  const MQTT_OPTIONS& operator*() const { return record_; }
  MQTT_OPTIONS* operator->() { return &record_; }
  const MQTT_OPTIONS* operator->() const { return &record_; }

 private:
  MQTT_OPTIONS record_;
};

}  // namespace fsulink::mqtt
