#pragma once
// The data-point upload: the whole registry as one snapshot, wrapped as the "content"
// string, framed and handed to a publish function (one frame per part when the
// snapshot is too large for one frame).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fsulink.h"
#include "messages/log_entries.h"
#include "messages/upload/signal_pool.h"
#include "messages/upload/snapshot_builder.h"

namespace fsulink::messages {

using PublishFunction = std::function<int(MQTT_OPTIONS* session, int* mqtt_socket, int qos,
                                          const char* topic, const char* payload, int length)>;

struct UploadFrames {
  LogEntries log;  // the walk's entries (and any signal left out), written before publishing
  std::vector<std::string> frames;
};

// Builds the frames of one upload in registry order, a frame's worth of devices at a
// time (one walk of the registry in all); publishes nothing. With a pool, it uses the
// signal objects kept there from the last upload and leaves its own there for the next.
class UploadBuilder {
 public:
  explicit UploadBuilder(SignalObjectPool* kept = nullptr);
  ~UploadBuilder();
  UploadBuilder(const UploadBuilder&) = delete;
  UploadBuilder& operator=(const UploadBuilder&) = delete;
  std::optional<UploadFrames> next();  // nullopt when the walk is done

 private:
  SignalObjectPool* kept_;
  SnapshotWalk walk_;
  size_t budget_;
};

// Builds the frames, writes the run-log entries and publishes each frame in turn through
// publish (session, state word, qos and topic passed on unchanged). Stops at the first
// frame that publish refuses: the rest would meet the same session. Returns that
// refusal's result, else 0 (also when nothing could be built or publish is empty).
// kept, when given, carries signal objects from one upload to the next.
int upload_all(MQTT_OPTIONS* session, int* mqtt_socket, int qos, const char* topic,
               const PublishFunction& publish, SignalObjectPool* kept = nullptr);

}  // namespace fsulink::messages
