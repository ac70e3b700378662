#pragma once
// The broker link's TLS settings: read from the parameter file at the start call and used
// by every connect afterwards. Kept beside APP_PAR, whose layout the host compiles
// against, rather than in it.
#include <string>

namespace fsulink::records {

struct BrokerTls {
  bool enabled = false;
  // Empty: the system's trust store verifies the broker.
  std::string ca_file;
  // Empty: no client certificate. The key may also sit in the certificate's file.
  std::string cert_file;
  std::string key_file;
};

BrokerTls broker_tls();
// Replaced whole, so a connect never sees half of two start calls' settings.
void store_broker_tls(const BrokerTls& settings);

}  // namespace fsulink::records
