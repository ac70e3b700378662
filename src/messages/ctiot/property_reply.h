#pragma once
// Replies to the platform's property read and write requests, on the reply topic the
// request decided. Both clear the stored message ID, also when nothing was sent, so that
// a later reply never carries this request's ID.
#include <string_view>

#include "messages/publish_target.h"

namespace fsulink::messages {

// A failed read (err_code not 0) gets one reply with the error; a served one gets a reply
// per matching device with the signals that carry the mode's flag bit (mode 1: a
// synchronous read, 2: an asynchronous one), each signal losing that bit.
void send_property_read_reply(int err_code, int mode, std::string_view device_id,
                              std::string_view sub_device_id, const char* topic,
                              const PublishTarget& to);

void send_property_write_reply(int err_code, std::string_view device_id,
                               std::string_view sub_device_id, const char* topic,
                               const PublishTarget& to);

}  // namespace fsulink::messages
