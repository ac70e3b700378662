#pragma once
// The benchmarks' site: devices of 100 signals of every type and kind the upload carries,
// fed through the intake. The registry only grows, so sizes are benchmarked smallest first.
#include <cstdint>
#include <string>

#include "fsulink.h"

namespace fsulink::bench {

inline constexpr int kSignalsPerDevice = 100;

inline int signal_kind(int j) {
  return j % 4 == 0 ? SIG_KIND_DEC3 : j % 4 == 1 ? SIG_KIND_DEC6 : j % 4 == 2 ? 1 : SIG_KIND_EVENT;
}

inline int signal_type(int j) {
  return j % 10 == 0 ? SIG_TYPE_STRING : j % 10 == 1 ? SIG_TYPE_INT : SIG_TYPE_FLOAT;
}

// Feeds signal j of device dev (both counted from 0) the value text.
inline void set_signal(int dev, int j, const std::string& value) {
  const std::string d = "device-" + std::to_string(dev);
  const std::string s = "sig-" + std::to_string(j);
  SU_SIGNAL_VALUE_SET(d.c_str(), s.c_str(), signal_type(j), signal_kind(j), value.c_str());
}

inline void grow_registry(int signals) {
  static int devices = 0;
  for (; devices < signals / kSignalsPerDevice; ++devices) {
    for (int j = 0; j < kSignalsPerDevice; ++j) set_signal(devices, j, std::to_string(j * 1.5));
    const std::string dev = "device-" + std::to_string(devices);
    SU_UPDATE_Dev_Attribute(dev.c_str(), "product", "name", "password");
  }
}

// A measured value of a few significant digits, different for every signal and round.
inline std::string measured_value(int signal, int round) {
  uint32_t h = static_cast<uint32_t>(signal) * 2654435761u ^ static_cast<uint32_t>(round) * 40503u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return std::to_string((h % 1000000) / 1000.0);
}

// Round 0 gives each of the first signals its own measured value; each later round
// changes one in ten of them, as between two uploads of a running site.
inline void feed_round(int signals, int round) {
  constexpr int kChangingOneIn = 10;
  const int step = round == 0 ? 1 : kChangingOneIn;
  for (int i = round == 0 ? 0 : round % kChangingOneIn; i < signals; i += step)
    set_signal(i / kSignalsPerDevice, i % kSignalsPerDevice, measured_value(i, round));
}

}  // namespace fsulink::bench
