#pragma once
// The data-point upload: the whole registry as one snapshot, wrapped as the "content"
// string, framed and handed to a frame sink (a snapshot too large for one frame goes in
// several, each with a slice of the registry).
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fsulink.h"
#include "messages/log_entries.h"
#include "messages/upload/signal_pool.h"
#include "messages/upload/snapshot_builder.h"

namespace fsulink::messages {

// Where an upload's frames go, one call per frame: 0 when the frame went, else the
// refusal, which ends the upload's sending.
class FrameSink {
 public:
  virtual int send(const std::string& frame) = 0;

 protected:
  ~FrameSink() = default;
};

// The six-argument publish function of the C interface as a sink: session, state word,
// QoS and topic passed on unchanged with each frame.
using PublishFunction = std::function<int(MQTT_OPTIONS* session, int* mqtt_socket, int qos,
                                          const char* topic, const char* payload, int length)>;
class PublishSink final : public FrameSink {
 public:
  PublishSink(MQTT_OPTIONS* session, int* mqtt_socket, int qos, const char* topic,
              PublishFunction publish)
      : session_(session),
        mqtt_socket_(mqtt_socket),
        qos_(qos),
        topic_(topic),
        publish_(std::move(publish)) {}
  int send(const std::string& frame) override {
    return publish_(session_, mqtt_socket_, qos_, topic_, frame.data(),
                    static_cast<int>(frame.size()));
  }
  bool empty() const { return !publish_; }

 private:
  MQTT_OPTIONS* session_;
  int* mqtt_socket_;
  int qos_;
  const char* topic_;
  PublishFunction publish_;
};

// A sink that is one function of the frame.
class FunctionSink final : public FrameSink {
 public:
  explicit FunctionSink(std::function<int(const std::string& frame)> send)
      : send_(std::move(send)) {}
  int send(const std::string& frame) override { return send_(frame); }

 private:
  std::function<int(const std::string& frame)> send_;
};

struct UploadOutcome {
  int rc = 0;                       // the refusal that ended the sending, else 0
  std::vector<std::string> unsent;  // the refused frame and every one after it, in order
};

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

// What an upload does past its first refused frame: stop there, or build the rest (with
// their run-log entries, as if sent) for a caller that keeps them.
enum class AfterRefusal { stop, build_rest };

// Builds the frames, writes the run-log entries and hands each frame in turn to sink.
// Sends nothing more after the first frame the sink refuses (the rest would meet the same
// session); that one, and with build_rest the rest of the upload, come back in unsent.
// rc is the refusal, else 0 (also when nothing could be built). kept, when given, carries
// signal objects from one upload to the next.
UploadOutcome upload_all(FrameSink& sink, SignalObjectPool* kept = nullptr,
                         AfterRefusal after = AfterRefusal::stop);

}  // namespace fsulink::messages
