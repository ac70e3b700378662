#include "ac_monitor/point_catalogue.h"

#include <algorithm>
#include <cstring>

#include "fsulink.h"
#include "logging/thread_buffer.h"
#include "platform/boundary.h"

namespace fsulink::ac_monitor {

namespace {

// The names are the ones the AC-monitor platform displays; "Pfa" is its spelling.
constexpr std::array<CataloguedPoint, kCataloguedPoints> kCatalogue{{
    {"0416001001", "交流输入停电告警"},
    {"0416002001", "交流电压过高告警"},
    {"0416003001", "交流电压过低告警"},
    {"0416004001", "交流缺相告警"},
    {"0416104001", "A相电压Ua"},
    {"0416105001", "B相电压Ub"},
    {"0416106001", "C相电压Uc"},
    {"0416107001", "A相电流Ia"},
    {"0416108001", "B相电流Ib"},
    {"0416109001", "C相电流Ic"},
    {"0416170001", "总有功功率P"},
    {"0416111001", "A相有功功率Pa"},
    {"0416112001", "B相有功功率Pb"},
    {"0416113001", "C相有功功率Pc"},
    {"0416171001", "总无功功率Q"},
    {"0416114001", "A相无功功率Qa"},
    {"0416115001", "B相无功功率Qb"},
    {"0416116001", "C相无功功率Qc"},
    {"0416172001", "总视在功率S"},
    {"0416173001", "A相视在功率Sa"},
    {"0416174001", "B相视在功率Sb"},
    {"0416175001", "C相视在功率Sc"},
    {"0416117001", "功率因数PF"},
    {"0416176001", "A相功率因数Pfa"},
    {"0416177001", "B相功率因数PFb"},
    {"0416178001", "C相功率因数PFc"},
    {"0416118001", "频率F"},
    {"0416179001", "总有功电能"},
    {"0416180001", "总无功电能"},
    {"0416119001", "正向有功电能"},
    {"0416120001", "正向无功电能"},
    {"0419012001", "交流电表通信中断告警"},
    {"0418101002", "A相电缆温度"},
    {"0418101003", "B相电缆温度"},
    {"0418101004", "C相电缆温度"},
    {"0418101005", "零线温度"},
}};

constexpr size_t kNameBuffer = 100;
struct PointNameBuffer;

}  // namespace

const std::array<CataloguedPoint, kCataloguedPoints>& point_catalogue() { return kCatalogue; }

std::string_view point_name(std::string_view id) {
  for (const CataloguedPoint& p : kCatalogue) {
    if (p.id == id) return p.name;
  }
  return {};
}

}  // namespace fsulink::ac_monitor

extern "C" FSULINK_API char* PointName(const char* point_id) {
  // What a caller gets when not even the buffer could be had: an empty text.
  static char no_name[1] = {'\0'};
  return fsulink::platform::guarded("PointName", no_name, [&] {
    using namespace fsulink::ac_monitor;
    // One buffer per calling thread: a host thread's name is not overwritten by another's.
    char* buffer = fsulink::logging::thread_buffer<kNameBuffer, PointNameBuffer>();
    std::memset(buffer, 0, kNameBuffer);
    std::string_view name = point_id != nullptr ? point_name(point_id) : std::string_view();
    if (!name.empty()) std::memcpy(buffer, name.data(), std::min(name.size(), kNameBuffer - 1));
    return buffer;
  });
}
