// The functions the host calls from any of its threads, also before the start call.
// Each forwards to the module that does the work.
#include <cstring>
#include <string>

#include "fsulink.h"
#include "logging/status_line.h"
#include "platform/boundary.h"
#include "platform/clock.h"
#include "records/exported_records.h"
#include "registry/intake.h"

namespace {

constexpr size_t kMaxUtf8Continuation = 3;

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How much of text fits room bytes without splitting a UTF-8 character; text that is
// not UTF-8 is cut at the byte.
size_t fitting_length(const std::string& text, size_t room) {
  if (text.size() <= room) return text.size();
  size_t cut = room;
  for (size_t back = 0; back < kMaxUtf8Continuation && cut > 0; ++back) {
    if (!is_utf8_continuation(text[cut])) return cut;
    --cut;
  }
  return is_utf8_continuation(text[cut]) ? room : cut;
}

}  // namespace

extern "C" FSULINK_API int SU_SetCallProc_RC(SU_SET_AODO_PROC callback) {
  fsulink::records::store_set_point_callback(callback);
  return 0;
}

extern "C" FSULINK_API void SU_UPDATE_SIGNAL_INFO(const char* dev_id, const char* sig_id, int type,
                                                  int kind, const char* value) {
  fsulink::platform::guarded_void("SU_UPDATE_SIGNAL_INFO", [&] {
    const auto now = static_cast<int32_t>(fsulink::platform::system_clock().now_sec());
    fsulink::registry::take_value(fsulink::registry::plugin_store(), dev_id, sig_id, type, kind,
                                  value, now);
  });
}

extern "C" FSULINK_API void SU_UPDATE_Dev_Attribute_INFO(const char* dev_id, const char* product,
                                                         const char* name, const char* psw) {
  fsulink::platform::guarded_void("SU_UPDATE_Dev_Attribute_INFO", [&] {
    fsulink::registry::take_attributes(fsulink::registry::plugin_store(), dev_id, product, name,
                                       psw);
  });
}

extern "C" FSULINK_API int SU_MQTT_WEB_LOG(char* buffer, int length) {
  return fsulink::platform::guarded("SU_MQTT_WEB_LOG", 0, [&] {
    if (buffer == nullptr || length <= 0) return 0;
    const size_t size = static_cast<size_t>(length);
    std::memset(buffer, 0, size);
    const std::string text = fsulink::logging::status_text();
    // One byte stays for the terminator; a short buffer gets what fits.
    std::memcpy(buffer, text.data(), fitting_length(text, size - 1));
    return 0;
  });
}

extern "C" FSULINK_API int SU_SET_JSON_CMD_TO_SO(long /*unused1*/, long /*unused2*/) { return 0; }
