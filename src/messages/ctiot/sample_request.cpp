// A fixed sample of a synchronous property read request for one property of a
// sub-device, published as it stands: for trying out a platform's request path.
#include "fsulink.h"
#include "messages/ctiot/uplink_edge.h"
#include "messages/ctiot/uplink_send.h"
#include "platform/boundary.h"

namespace {

constexpr char kName[] = "TEST_PUB";
constexpr char kSampleRequest[] =
    "{\"deviceId\":\"FSU0000000000001\",\"isSubDevice\":1,"
    "\"messageId\":\"0123456789abcdef0123456789abcdef\",\"properties\":[\"0418101001\"],"
    "\"requestType\":1,\"subDeviceId\":\"SUB0000000000001\",\"timestamp\":1690163803000}";

}  // namespace

extern "C" FSULINK_API int TEST_PUB(const char* device_id, MQTT_OPTIONS* session, int* mqtt_socket,
                                    int qos, const char* topic, su_mqtt_publish_fn publish) {
  using namespace fsulink::messages::ctiot;
  return fsulink::platform::guarded(kName, 0, [&] {
    const Uplink call = uplink(kName, device_id, session, mqtt_socket, qos, topic, publish);
    if (!accepted(call, false)) return 0;
    SessionHold hold(session, kName);
    if (hold.held()) send(kSampleRequest, topic, call.to);
    return 0;
  });
}
