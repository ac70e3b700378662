// The signed registration: it composes the string a signature would cover and leaves the
// key as a PEM file for the signing step. No signature is computed, so it always ends
// by reporting that the signature failed, without contacting the server.
#include <string.h>

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "fsulink.h"
#include "logging/secret_mask.h"
#include "platform/boundary.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "registration/key_file.h"

namespace fsulink::registration {

namespace {

constexpr size_t kSignedStringBuffer = 2048;
// The time stamp is in milliseconds with a zero millisecond part.
constexpr char kSignedStringFormat[] = "deviceId=%s&tenantId=%s&timestamp=%" PRId64 "000&key=%s";
constexpr char kRequestTag[] = "requestString";
constexpr char kSignTag[] = "Return_Sha265WithRsa";
constexpr char kEntry[] = ":%s";
constexpr char kSignatureFailed[] = "签名认证失败";
constexpr char kMissingArgument[] = ":refused, a null argument";
constexpr char kTooLong[] = ":refused, %d bytes do not fit the %zu-byte buffer";

// A buffer that holds the key: zeroed when made, wiped before it is released.
struct WipedBuffer {
  std::unique_ptr<char[]> data{new char[kSignedStringBuffer]()};
  ~WipedBuffer() { explicit_bzero(data.get(), kSignedStringBuffer); }
};

// The string to be signed, with the key or, for the log, the mask in its place; the
// length it needs (terminator excluded), or -1.
int signed_string(char* out, const char* device_id, const char* tenant_id, int64_t seconds,
                  const char* key) {
  return std::snprintf(out, kSignedStringBuffer, kSignedStringFormat, device_id, tenant_id, seconds,
                       key);
}

void prepare_signature(const char* device_id, const char* tenant_id, const char* key) {
  if (device_id == nullptr || tenant_id == nullptr || key == nullptr) {
    SULOG_WRITE(kRequestTag, __LINE__, kMissingArgument);
    return;
  }
  const int64_t seconds = platform::system_clock().now_sec();
  WipedBuffer to_sign;
  const int length = signed_string(to_sign.data.get(), device_id, tenant_id, seconds, key);
  if (length < 0 || static_cast<size_t>(length) >= kSignedStringBuffer) {
    SULOG_WRITE(kRequestTag, __LINE__, kTooLong, length, kSignedStringBuffer);
    return;
  }
  WipedBuffer shown;
  signed_string(shown.data.get(), device_id, tenant_id, seconds, logging::kSecretMask);
  SULOG_WRITE(kRequestTag, __LINE__, kEntry, shown.data.get());
  write_key_file(key, platform::system_path(kKeyFilePath));
}

}  // namespace

}  // namespace fsulink::registration

// server, port and the three result buffers are accepted for the signed exchange and
// left untouched while there is no signature to send.
extern "C" FSULINK_API int HttpRequest_MQ_logininfo(const char* device_id, const char* tenant_id,
                                                    const char* key, const char* /*server*/,
                                                    int /*port*/, char* /*mqtt_passwd*/,
                                                    char* /*product*/, char* /*business_id*/) {
  return fsulink::platform::guarded("HttpRequest_MQ_logininfo", -1, [&] {
    fsulink::registration::prepare_signature(device_id, tenant_id, key);
    SULOG_WRITE(fsulink::registration::kSignTag, __LINE__, fsulink::registration::kEntry,
                fsulink::registration::kSignatureFailed);
    return -1;
  });
}
