// Takes the place of Paho's publish in a benchmark program (the executable's definition
// wins over the shared library's): what the plug-in does around a publish, without the
// broker's part.
#include <MQTTClient.h>
#include <benchmark/benchmark.h>

extern "C" int MQTTClient_publish(MQTTClient /*handle*/, const char* /*topic*/, int payloadlen,
                                  const void* payload, int /*qos*/, int /*retained*/,
                                  MQTTClient_deliveryToken* token) {
  benchmark::DoNotOptimize(payload);
  benchmark::DoNotOptimize(payloadlen);
  if (token != nullptr) *token = 1;
  return MQTTCLIENT_SUCCESS;
}
