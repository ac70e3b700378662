#pragma once
// The benchmarks' site: devices of 100 signals of every type and kind the upload carries,
// fed through the intake. The registry only grows, so sizes are benchmarked smallest first.
#include <string>

#include "fsulink.h"

namespace fsulink::bench {

inline constexpr int kSignalsPerDevice = 100;

inline void grow_registry(int signals) {
  static int devices = 0;
  for (; devices < signals / kSignalsPerDevice; ++devices) {
    const std::string dev = "device-" + std::to_string(devices);
    for (int j = 0; j < kSignalsPerDevice; ++j) {
      const std::string sig = "sig-" + std::to_string(j);
      int kind = j % 4 == 0   ? SIG_KIND_DEC3
                 : j % 4 == 1 ? SIG_KIND_DEC6
                 : j % 4 == 2 ? 1
                              : SIG_KIND_EVENT;
      int type = j % 10 == 0 ? SIG_TYPE_STRING : j % 10 == 1 ? SIG_TYPE_INT : SIG_TYPE_FLOAT;
      SU_SIGNAL_VALUE_SET(dev.c_str(), sig.c_str(), type, kind, std::to_string(j * 1.5).c_str());
    }
    SU_UPDATE_Dev_Attribute(dev.c_str(), "product", "name", "password");
  }
}

}  // namespace fsulink::bench
