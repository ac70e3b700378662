/*
 * Carries out a remote set command: it checks the command's JSON, asks the host's callback to set
 * each item, and publishes one acknowledgement that lists the results. The checks on msgid, fsuid,
 * Devid, the item array and the uuid come before the first item runs, so a command refused by them
 * sets nothing and gets no answer. After that the items run in array order, an early upload is
 * requested, and the acknowledgement goes out on a topic that ends in the command's uuid.
 */
#include "messages/set_point_command.h"

#include <cstring>
#include <string>

#include "fsulink.h"
#include "messages/data_point_frame.h"
#include "messages/json_members.h"
#include "messages/json_ptr.h"
#include "messages/topic_text.h"
#include "records/early_upload.h"
#include "records/exported_records.h"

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

// Texts from the command may hold zero bytes; the log shows them up to the first.
std::string c_text(std::string_view s) { return std::string(s); }

// The field's size bounds the read, so an FSUID that fills it without a terminator is still taken
// whole.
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

// The host's result for one item; -1 when it cannot be asked.
int run_item(const std::string& devid, json_object* item) {
  std::optional<std::string_view> id = string_member(item, kItemId);
  if (id) {
    SULOG_WRITE(kTag, __LINE__, "id=%s", c_text(*id).c_str());
  } else {
    SULOG_WRITE(kTag, __LINE__, "id no read");
  }
  std::optional<std::string_view> value = string_member(item, kSetupval);
  if (value) {
    SULOG_WRITE(kTag, __LINE__, "string_setvalue=%s", c_text(*value).c_str());
  } else {
    SULOG_WRITE(kTag, __LINE__, "string_setvalue no read");
  }
  // Checked only after both lookups are logged, so the log shows which member was missing.
  if (!id || !value) return -1;
  SU_SET_AODO_PROC callback = records::load_set_point_callback();
  if (callback == nullptr) return -1;
  // The temporary strings live until the call returns, so these pointers are good only during it.
  int result = callback(devid.c_str(), c_text(*id).c_str(), c_text(*value).c_str());
  SULOG_WRITE(kTag, __LINE__, "set_result=%d", result);
  return result;
}

// Items that are no object, or have no string "id", get no entry.
JsonPtr run_items(const std::string& devid, json_object* items) {
  JsonPtr results = json_new_array();
  const size_t count = json_object_array_length(items);
  for (size_t i = 0; i < count; ++i) {
    json_object* item = json_object_array_get_idx(items, i);
    if (!is_object(item)) continue;
    int result = run_item(devid, item);
    // A result of -1 does not tell a missing id from other failures, so the id is looked up again
    // here.
    std::optional<std::string_view> id = string_member(item, kItemId);
    if (!id) continue;
    JsonPtr entry = json_new_object();
    json_add_string(entry.get(), kItemId, *id);
    // The host's 0 means success and becomes 1; every other result becomes 0. For [5, {"id":"a"},
    // {"setupval":"1"}] the 5 is skipped, "a" has no setupval and is listed with result 0, and the
    // last item has no id to be listed under.
    json_object_object_add(entry.get(), kResult, json_object_new_int(result == 0 ? 1 : 0));
    json_append(results.get(), std::move(entry));
  }
  return results;
}

void send_ack(std::string_view uuid, json_object* ack, const PublishTarget& to) {
  std::string_view text = json_text(ack);
  // json-c terminates its text, so the view's data can be printed with %s; the view is good only
  // while ack lives unchanged.
  SULOG_WRITE(kTag, __LINE__, "String_out=%s", text.data());
  // A text over 65535 bytes gets no frame. The items have already run by then, so only the
  // acknowledgement is dropped.
  std::optional<std::string> frame = frame_data_point(text);
  if (!frame) {
    SULOG_WRITE(kTag, __LINE__, "SET_POINT_ACK of %zu bytes too long for its frame, not sent",
                text.size());
    return;
  }
  std::string topic = kAckTopicPrefix + std::string(uuid);
  // NOLINTNEXTLINE(clang-analyzer-cplusplus.InnerPointer): topic and frame outlive the call
  to.send(topic.c_str(), frame->data(), static_cast<int>(frame->size()));
}

}  // namespace

void serve_set_point(std::string_view uuid, json_object* command, const PublishTarget& to) {
  SULOG_WRITE(kTag, __LINE__, "ONENET_CREQ_UUID=%s", c_text(uuid).c_str());
  if (!is_object(command)) return;
  std::optional<std::string_view> msgid = string_member(command, kMsgid);
  if (!msgid) {
    SULOG_WRITE(kTag, __LINE__, "no msgid ifno");
    return;
  }
  SULOG_WRITE(kTag, __LINE__, "msgid=%s", c_text(*msgid).c_str());
  std::optional<std::string_view> cmdid = string_member(command, kCmdid);
  if (cmdid) SULOG_WRITE(kTag, __LINE__, "cmdid=%s", c_text(*cmdid).c_str());
  // Other commands end here, logged but not answered.
  if (*msgid != kSetPoint) return;
  json_object* body = member(command, kBody);
  if (!is_object(body)) return;
  std::optional<std::string_view> fsuid = string_member(body, kFsuid);
  if (!fsuid) {
    SULOG_WRITE(kTag, __LINE__, "no fsuid ifno");
    return;
  }
  SULOG_WRITE(kTag, __LINE__, "string_fsuid=%s", c_text(*fsuid).c_str());
  // Compares whole lengths, so an fsuid with a zero byte and more text behind a matching start is
  // refused.
  if (*fsuid != configured_fsuid()) {
    SULOG_WRITE(kTag, __LINE__, "fsuid error=%s/%s", std::string(configured_fsuid()).c_str(),
                c_text(*fsuid).c_str());
    return;
  }
  std::optional<std::string_view> devid = string_member(body, kDevid);
  if (!devid) {
    SULOG_WRITE(kTag, __LINE__, "no Devid ifno");
    return;
  }
  SULOG_WRITE(kTag, __LINE__, "string_devid=%s", c_text(*devid).c_str());
  json_object* items = member(body, kItems);
  // The uuid is checked before any item runs; otherwise values could be set by a command that can
  // never be acknowledged.
  if (!is_array(items) || !acceptable_uuid(uuid)) return;

  JsonPtr ack = json_new_object();
  // A command without a cmdid is still served; its acknowledgement then leaves the member out.
  if (cmdid) json_add_string(ack.get(), kCmdid, *cmdid);
  json_add_string(ack.get(), kMsgid, kSetPointAck);
  JsonPtr ack_body = json_new_object();
  json_add_string(ack_body.get(), kFsuid, *fsuid);
  json_add_string(ack_body.get(), kDevid, *devid);
  JsonPtr results = run_items(c_text(*devid), items);
  // Requested once every item has run, whatever the results, and also for an empty array, which is
  // acknowledged with an empty resultlist.
  records::request_early_upload();
  json_add(ack_body.get(), kResultList, std::move(results));
  json_add(ack.get(), kBody, std::move(ack_body));
  send_ack(uuid, ack.get(), to);
}

}  // namespace fsulink::messages
