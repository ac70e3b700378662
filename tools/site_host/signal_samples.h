#pragma once
// How a signal's value moves with the host's ticks (one a second).
#include <functional>
#include <string>

namespace site_host {

// A signal's value at a tick, as the text the plug-in takes.
using Sample = std::function<std::string(long)>;

std::string float_text(double v);
std::string int_text(long v);

// A value that drifts slowly around base, so successive uploads show it moving.
Sample wave(double base, double swing, double period_ticks);

// A count from start, one up every `every` ticks.
Sample counter(long start, long every);

// The same text at every tick.
Sample fixed(std::string text);

}  // namespace site_host
