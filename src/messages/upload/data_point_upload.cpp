#include "messages/upload/data_point_upload.h"

#include <new>

#include "logging/payload_excerpt.h"
#include "messages/upload/data_point_frame.h"
#include "messages/upload/frame_split.h"
#include "messages/upload/signal_pool.h"
#include "messages/upload/snapshot_builder.h"
#include "platform/boundary.h"

namespace fsulink::messages {

namespace {

constexpr const char kContentTag[] = "mq pub content";
// The header entry names the width of the unsigned length word the header bytes are
// taken from, before the length itself and the bytes.
constexpr int kLengthWordWidth = 4;

void log_frame(const std::string& frame) {
  const auto* head = reinterpret_cast<const unsigned char*>(frame.data());
  const int json_len = static_cast<int>(frame.size() - kFrameHeader);
  SULOG_WRITE(kUploadTag, __LINE__,
              "unsigned int:%d json_len:%d head[0]:%x head[1]:%x head[2]:%x\r\n", kLengthWordWidth,
              json_len, head[0], head[1], head[2]);
  const char* json = frame.data() + kFrameHeader;
  const logging::PayloadExcerpt shown =
      logging::payload_excerpt(json, static_cast<size_t>(json_len), static_cast<size_t>(json_len));
  SULOG_WRITE(kContentTag, __LINE__, "String_out=%.*s%s\r\n", shown.shown, json, shown.suffix);
}

}  // namespace

UploadBuilder::UploadBuilder(SignalObjectPool* kept)
    : kept_(kept),
      walk_(kept != nullptr ? std::move(*kept) : SignalObjectPool()),
      budget_(devlist_budget(walk_.fsuid(), walk_.time())) {}

UploadBuilder::~UploadBuilder() {
  if (kept_ != nullptr) *kept_ = walk_.release_pool();
}

std::optional<UploadFrames> UploadBuilder::next() {
  std::optional<Snapshot> batch = walk_.next(budget_);
  if (!batch) return std::nullopt;
  UploadFrames out;
  out.log = std::move(batch->log);
  out.frames = data_point_frames(*batch, out.log, budget_);
  walk_.recycle(batch->devices);
  return out;
}

namespace {

// One batch's frames; false once the upload is to stop.
bool send_batch(FrameSink& sink, UploadFrames& batch, UploadOutcome& out, AfterRefusal after) {
  batch.log.write();
  for (std::string& frame : batch.frames) {
    log_frame(frame);
    if (out.rc == 0) out.rc = sink.send(frame);
    SULOG_WRITE(kPubInfoTag, __LINE__, "%s", kUploadTag);
    if (out.rc == 0) continue;
    out.unsent.push_back(std::move(frame));
    if (after == AfterRefusal::stop) return false;
  }
  return true;
}

}  // namespace

UploadOutcome upload_all(FrameSink& sink, SignalObjectPool* kept, AfterRefusal after) {
  UploadOutcome out;
  try {
    UploadBuilder builder(kept);
    while (std::optional<UploadFrames> batch = builder.next()) {
      if (!send_batch(sink, *batch, out, after)) break;
    }
  } catch (const std::bad_alloc&) {
    // What was published stays published; the next period sends everything again.
    SULOG_WRITE(kUploadTag, __LINE__, "out of memory, upload stopped\r\n");
  }
  return out;
}

}  // namespace fsulink::messages

extern "C" FSULINK_API int DEV_ONENET_upload_ALL(const char* /*dev_id*/, MQTT_OPTIONS* session,
                                                 int* mqtt_socket, int qos, const char* topic,
                                                 su_mqtt_publish_fn publish) {
  return fsulink::platform::guarded("DEV_ONENET_upload_ALL", 0, [&] {
    if (publish == nullptr) {
      SULOG_WRITE(fsulink::messages::kUploadTag, __LINE__, "no publish function, nothing sent\r\n");
      return 0;
    }
    fsulink::messages::PublishSink sink(session, mqtt_socket, qos, topic, publish);
    return fsulink::messages::upload_all(sink).rc;
  });
}
