// The exported analyser: the downlink analysis bound to the session's own publish
// function, which lives on this side of the seam.
#include "fsulink.h"
#include "messages/downlink_analyser.h"
#include "mqtt/publish.h"
#include "platform/boundary.h"

extern "C" FSULINK_API int MQ_SUB_INFO_ANAYLES(MQTT_OPTIONS* session, const char* topic,
                                               const char* payload, int length) {
  return fsulink::platform::guarded("MQ_SUB_INFO_ANAYLES", 0, [&] {
    return fsulink::messages::analyse_downlink(session, topic, payload, length,
                                               fsulink::mqtt::publish_topic);
  });
}
