#include "site_host/site_padding.h"

#include <string>
#include <utility>

#include "fsulink.h"

namespace site_host {

namespace {

constexpr size_t kMeterSignals = 100;

}  // namespace

void pad_site(std::vector<Device>& site, size_t signals) {
  size_t have = 0;
  for (const Device& d : site) have += d.signals.size();
  for (int meter = 1; have < signals; ++meter) {
    Device d{"meter-" + std::to_string(meter), "PM-100", "power meter", {}};
    for (size_t j = 0; j < kMeterSignals && have < signals; ++j, ++have) {
      const auto k = static_cast<double>(j);
      d.signals.push_back({"05" + std::to_string(1000000 + j), "value " + std::to_string(j),
                           SIG_TYPE_FLOAT, SIG_KIND_DEC3, wave(100 + k, 1 + k / 50, 20 + k), ""});
    }
    site.push_back(std::move(d));
  }
}

}  // namespace site_host
