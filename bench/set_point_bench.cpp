// One set-point command of 10 items, analysed, run through the host's callback and
// acknowledged (publishing itself is left out: the publish function does nothing).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_main.h"
#include "fsulink.h"
#include "messages/downlink/downlink_analyser.h"
#include "records/exported_records.h"
#include "support/own_root.h"

namespace {

int no_publish(MQTT_OPTIONS*, int*, int, const char*, const char*, int) { return 0; }
int accept_all(const char*, const char*, const char*) { return 0; }

std::string ten_item_command() {
  std::string items;
  for (int i = 0; i < 10; ++i) {
    if (i > 0) items += ",";
    items += R"({"id":"sig)" + std::to_string(i) + R"(","setupval":")" + std::to_string(i * 10) +
             R"("})";
  }
  return R"({"msgid":"SET_POINT","cmdid":"c-1","json":{"fsuid":"FSU001","Devid":"GW",)"
         R"("tsemaphore":[)" +
         items + "]}}";
}

void BM_SetPointCommandOfTenItems(benchmark::State& state) {
  std::strcpy(APP_PAR.FSUID, "FSU001");
  fsulink::records::store_set_point_callback(accept_all);
  MQTT_OPTIONS session{};
  session.qos = 1;
  session.mqtt_socket = MQ_STATE_CONNECTED;
  const std::string payload = ten_item_command();
  for (auto _ : state) {
    int rc = fsulink::messages::analyse_downlink(&session, "$creq/3f2a9c-0001", payload.data(),
                                                 static_cast<int>(payload.size()), no_publish);
    benchmark::DoNotOptimize(rc);
  }
}
BENCHMARK(BM_SetPointCommandOfTenItems)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The run log, which the analyser writes for every step, goes to a temporary root.
  const fsulink::testing::OwnRoot root;
  return fsulink::bench::run_benchmarks(&argc, argv);
}
