#include "site_host/signal_samples.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace site_host {

std::string float_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string int_text(long v) { return std::to_string(v); }

Sample wave(double base, double swing, double period_ticks) {
  return [=](long tick) {
    return float_text(base +
                      swing * std::sin(2.0 * M_PI * static_cast<double>(tick) / period_ticks));
  };
}

Sample counter(long start, long every) {
  return [=](long tick) { return int_text(start + tick / every); };
}

Sample fixed(std::string text) {
  return [text = std::move(text)](long) { return text; };
}

}  // namespace site_host
