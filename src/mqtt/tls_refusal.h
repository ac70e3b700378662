#pragma once
// Why a TLS connect to the broker failed, in the words of the status line: a site engineer
// reads it on the unit's web page and knows which setting to look at.
#include <string>

#include "records/broker_tls.h"

namespace fsulink::mqtt {

// The first certificate or key file of the settings that cannot be read; empty when all
// can (or none is set).
std::string unreadable_tls_file(const records::BrokerTls& tls);

// What a refused TLS connect that the TLS library reported no error for turns out to be,
// once checked again.
enum class TlsRecheck {
  kUnreachable,         // the broker's port accepts no TCP connection
  kAnswersWithoutName,  // a handshake without the name check goes through
  kRefusedAnyway,       // it fails as well (e.g. the client certificate is refused)
};

// The status text for a refused TLS connect; empty when the status text of a plain
// connect failure says enough. openssl_error is the first error the TLS library reported
// during the attempt (empty when it reported none; recheck is used then).
// client_certificate_set: the settings name a client certificate or key file.
std::string tls_refusal_text(const std::string& openssl_error, TlsRecheck recheck,
                             const std::string& broker_name, bool client_certificate_set);

// The status text when a certificate or key file cannot be read.
std::string tls_file_refusal_text(const std::string& path);

}  // namespace fsulink::mqtt
