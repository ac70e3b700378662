#pragma once
#include <cstddef>
#include <vector>

#include "site_host/device.h"

namespace site_host {

// The most signals a site is padded to (--signals).
constexpr size_t kMaxSignals = 100000;

// Meters of drifting values after the site's own devices, until it has signals in all.
void pad_site(std::vector<Device>& site, size_t signals);

}  // namespace site_host
