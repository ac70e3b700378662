#include "mqtt/tls_refusal.h"

#include <unistd.h>

#include <cstdio>

namespace fsulink::mqtt {

namespace {

constexpr const char kFileStatus[] =
    "MQTT TLS 证书文件(%s)无法读取,检查 mqtt_cafile/mqtt_certfile/mqtt_keyfile";
constexpr const char kUntrustedStatus[] =
    "MQTT TLS 连接被拒绝:服务器证书校验失败(非 mqtt_cafile 的CA签发或已过期)";
constexpr const char kNameStatus[] =
    "MQTT TLS 连接被拒绝:服务器证书与服务器名称(%s)不符,检查 mqtt_ip 与服务器证书";
constexpr const char kHandshakeStatus[] =
    "MQTT TLS 握手失败,检查服务器端口是否为TLS及客户端证书与密钥";
constexpr const char kClientRefusedStatus[] =
    "MQTT TLS 连接被拒绝:服务器未接受本机的TLS连接,检查 mqtt_certfile/mqtt_keyfile";
// OpenSSL's reason text for a chain that does not lead to a trusted CA, or a certificate
// out of its validity period.
constexpr const char kVerifyFailed[] = "certificate verify failed";

std::string formatted(const char* format, const std::string& value) {
  // A longer result is cut to 511 bytes and still terminated.
  char text[512];
  std::snprintf(text, sizeof text, format, value.c_str());
  return text;
}

}  // namespace

std::string unreadable_tls_file(const records::BrokerTls& tls) {
  // A path left empty counts as not set and is skipped; with several unreadable files the CA file
  // is named first, then the certificate, then the key.
  for (const std::string* path : {&tls.ca_file, &tls.cert_file, &tls.key_file}) {
    if (!path->empty() && access(path->c_str(), R_OK) != 0) return *path;
  }
  return {};
}

std::string tls_refusal_text(const std::string& openssl_error, TlsRecheck recheck,
                             const std::string& broker_name, bool client_certificate_set) {
  if (openssl_error.find(kVerifyFailed) != std::string::npos) return kUntrustedStatus;
  if (!openssl_error.empty()) return kHandshakeStatus;
  switch (recheck) {
    case TlsRecheck::kUnreachable:
      return {};
    case TlsRecheck::kAnswersWithoutName:
      return formatted(kNameStatus, broker_name);
    case TlsRecheck::kRefusedAnyway:
      // Without a certificate of its own there is none for the broker to refuse: the
      // handshake failed (a port without TLS, or a broker that demands a certificate).
      return client_certificate_set ? kClientRefusedStatus : kHandshakeStatus;
  }
  return {};
}

std::string tls_file_refusal_text(const std::string& path) { return formatted(kFileStatus, path); }

}  // namespace fsulink::mqtt
