#include "messages/downlink/set_point_command.h"

#include <cstring>
#include <string>
#include <vector>

#include "fsulink.h"
#include "messages/downlink/json_members.h"
#include "messages/downlink/log_text.h"
#include "messages/downlink/topic_text.h"
#include "messages/json_ptr.h"
#include "messages/upload/data_point_frame.h"
#include "records/exported_records.h"
#include "records/health_counters.h"
#include "records/session_view.h"
#include "registry/registry.h"

namespace fsulink::messages {

namespace {

constexpr char kTag[] = "MQ_SUB_INFO_ANAYLES";
constexpr char kSetPoint[] = "SET_POINT";
constexpr char kSetPointAck[] = "SET_POINT_ACK";
constexpr char kAckTopicPrefix[] = "$crsp/";
constexpr char kMsgid[] = "msgid";
constexpr char kCmdid[] = "cmdid";
constexpr char kBody[] = "json";
constexpr char kFsuid[] = "fsuid";
constexpr char kDevid[] = "Devid";
constexpr char kItems[] = "tsemaphore";
constexpr char kItemId[] = "id";
constexpr char kSetupval[] = "setupval";
constexpr char kResultList[] = "resultlist";
constexpr char kResult[] = "result";

std::string_view configured_fsuid() {
  return {APP_PAR.FSUID, strnlen(APP_PAR.FSUID, sizeof APP_PAR.FSUID)};
}

// A cut UUID would acknowledge on another command's topic, and one that cannot stand in
// a topic would make the client library refuse the publish and drop the session.
bool acceptable_uuid(std::string_view uuid) {
  if (uuid.size() > kMaxCommandUuid) {
    SULOG_WRITE(kTag, __LINE__, "command uuid refused: %zu characters, at most %zu", uuid.size(),
                kMaxCommandUuid);
    return false;
  }
  if (!fits_topic(uuid)) {
    SULOG_WRITE(kTag, __LINE__, "command uuid refused: not fit for a topic");
    return false;
  }
  return true;
}

// The acknowledgment echoes the command's ID; one that is not UTF-8 would make it a text
// that no JSON reader at the cloud takes.
bool acceptable_cmdid(const std::optional<std::string_view>& cmdid) {
  if (!cmdid || platform::valid_utf8(*cmdid)) return true;
  SULOG_WRITE(kTag, __LINE__, "cmdid refused: not valid UTF-8");
  return false;
}

// The host's result for one item; -1 when it cannot be asked. The host receives IDs as
// terminated texts: one that a record cannot hold whole would reach it cut, and the
// acknowledgment would report the whole one as done.
int run_item(std::string_view devid, json_object* item) {
  std::optional<std::string_view> id = string_member(item, kItemId);
  if (id) {
    SULOG_WRITE(kTag, __LINE__, "id=%s", shown(*id).c_str());
  } else {
    SULOG_WRITE(kTag, __LINE__, "id no read");
  }
  std::optional<std::string_view> value = string_member(item, kSetupval);
  if (value) {
    SULOG_WRITE(kTag, __LINE__, "string_setvalue=%s", shown(*value).c_str());
  } else {
    SULOG_WRITE(kTag, __LINE__, "string_setvalue no read");
  }
  if (!id || !value) return -1;
  if (!registry::fits_device_id(devid) || !registry::fits_signal_id(*id)) {
    SULOG_WRITE(kTag, __LINE__, "item refused: Devid or id names no device or signal");
    return -1;
  }
  SU_SET_AODO_PROC callback = records::load_set_point_callback();
  if (callback == nullptr) return -1;
  const std::string value_text(*value);
  int result = callback(std::string(devid).c_str(), std::string(*id).c_str(), value_text.c_str());
  SULOG_WRITE(kTag, __LINE__, "set_result=%d", result);
  return result;
}

// The result list before any item runs, every result 0: a result is one digit either
// way, so the acknowledgment's length is known before the host is asked. Items that are
// no object, or have no string "id", get no entry (null in results).
struct ResultList {
  JsonPtr list;
  std::vector<json_object*> results;  // per item: its entry's "result", owned by list
};

ResultList open_results(json_object* items) {
  ResultList r{json_new_array(), {}};
  const size_t count = json_object_array_length(items);
  r.results.assign(count, nullptr);
  for (size_t i = 0; i < count; ++i) {
    json_object* item = json_object_array_get_idx(items, i);
    std::optional<std::string_view> id = string_member(item, kItemId);
    if (!is_object(item) || !id) continue;
    JsonPtr entry = json_new_object();
    json_add_string(entry.get(), kItemId, *id);
    JsonPtr result = json_new_int(0);
    r.results[i] = result.get();
    json_add(entry.get(), kResult, std::move(result));
    json_append(r.list.get(), std::move(entry));
  }
  return r;
}

void run_items(std::string_view devid, json_object* items, const ResultList& r) {
  for (size_t i = 0; i < r.results.size(); ++i) {
    json_object* item = json_object_array_get_idx(items, i);
    if (!is_object(item)) continue;
    const int result = run_item(devid, item);
    if (r.results[i] != nullptr) json_object_set_int(r.results[i], result == 0 ? 1 : 0);
  }
}

void send_ack(std::string_view uuid, json_object* ack, const PublishTarget& to) {
  std::string_view text = json_text(ack);
  SULOG_WRITE(kTag, __LINE__, "String_out=%s", text.data());
  std::optional<std::string> frame = frame_data_point(text);
  if (!frame) {
    SULOG_WRITE(kTag, __LINE__, "SET_POINT_ACK of %zu bytes too long for its frame, not sent",
                text.size());
    return;
  }
  std::string topic = kAckTopicPrefix + std::string(uuid);
  // NOLINTNEXTLINE(clang-analyzer-cplusplus.InnerPointer): topic and frame outlive the call
  if (to.send(topic.c_str(), frame->data(), static_cast<int>(frame->size())) == 0) {
    records::count(records::Health::commands_acknowledged);
  }
}

// What a command that passed its checks is answered from.
struct CheckedCommand {
  std::string_view uuid;
  std::optional<std::string_view> cmdid;
  std::string_view fsuid;
  std::string_view devid;
  json_object* items;
};

// Runs the items (unless run is false: the command is refused, every result 0) and sends
// the acknowledgment.
void answer_command(const CheckedCommand& c, const PublishTarget& to, bool run) {
  JsonPtr ack = json_new_object();
  if (c.cmdid) json_add_string(ack.get(), kCmdid, *c.cmdid);
  json_add_string(ack.get(), kMsgid, kSetPointAck);
  JsonPtr ack_body = json_new_object();
  json_add_string(ack_body.get(), kFsuid, c.fsuid);
  json_add_string(ack_body.get(), kDevid, c.devid);
  ResultList results = open_results(c.items);
  json_add(ack_body.get(), kResultList, std::move(results.list));
  json_add(ack.get(), kBody, std::move(ack_body));
  // Every item runs only when its result can be reported: the cloud must be able to
  // tell what was written.
  const size_t ack_length = json_text(ack.get()).size();
  if (ack_length > kMaxFramedJson) {
    SULOG_WRITE(kTag, __LINE__,
                "SET_POINT_ACK of %zu bytes too long for its frame, command refused, no item set",
                ack_length);
    return;
  }
  if (run) {
    run_items(c.devid, c.items, results);
    records::request_early_upload();
  } else {
    records::count(records::Health::commands_refused);
    SULOG_WRITE(kTag, __LINE__, "command refused, no item set: the downlink queue was full");
  }
  send_ack(c.uuid, ack.get(), to);
}

}  // namespace

void serve_set_point(std::string_view uuid, json_object* command, const PublishTarget& to,
                     bool run) {
  SULOG_WRITE(kTag, __LINE__, "ONENET_CREQ_UUID=%s", shown(uuid).c_str());
  if (!is_object(command)) return;
  std::optional<std::string_view> msgid = string_member(command, kMsgid);
  if (!msgid) {
    SULOG_WRITE(kTag, __LINE__, "no msgid ifno");
    return;
  }
  SULOG_WRITE(kTag, __LINE__, "msgid=%s", shown(*msgid).c_str());
  std::optional<std::string_view> cmdid = string_member(command, kCmdid);
  if (cmdid) SULOG_WRITE(kTag, __LINE__, "cmdid=%s", shown(*cmdid).c_str());
  if (*msgid != kSetPoint) return;
  json_object* body = member(command, kBody);
  if (!is_object(body)) return;
  std::optional<std::string_view> fsuid = string_member(body, kFsuid);
  if (!fsuid) {
    SULOG_WRITE(kTag, __LINE__, "no fsuid ifno");
    return;
  }
  SULOG_WRITE(kTag, __LINE__, "string_fsuid=%s", shown(*fsuid).c_str());
  if (*fsuid != configured_fsuid()) {
    SULOG_WRITE(kTag, __LINE__, "fsuid error=%s/%s", shown(configured_fsuid()).c_str(),
                shown(*fsuid).c_str());
    return;
  }
  std::optional<std::string_view> devid = string_member(body, kDevid);
  if (!devid) {
    SULOG_WRITE(kTag, __LINE__, "no Devid ifno");
    return;
  }
  SULOG_WRITE(kTag, __LINE__, "string_devid=%s", shown(*devid).c_str());
  json_object* items = member(body, kItems);
  if (!is_array(items) || !acceptable_uuid(uuid) || !acceptable_cmdid(cmdid)) return;

  answer_command({uuid, cmdid, *fsuid, *devid, items}, to, run);
}

}  // namespace fsulink::messages
