/*
 * Holds one process-wide copy of the TLS settings behind a mutex; readers get their own copy, made
 * while the lock is held, so a later store cannot change it.
 */
#include "records/broker_tls.h"

#include <mutex>

namespace fsulink::records {

namespace {

struct TlsRecord {
  std::mutex mutex;
  BrokerTls settings;
};

TlsRecord& tls_record() {
  static auto* r = new TlsRecord;
  return *r;
}

}  // namespace

BrokerTls broker_tls() {
  TlsRecord& r = tls_record();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.settings;
}

void store_broker_tls(const BrokerTls& settings) {
  TlsRecord& r = tls_record();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.settings = settings;
}

}  // namespace fsulink::records
