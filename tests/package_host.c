/* A tiny host built against an installed fsulink with nothing but pkg-config: it links
 * the library, feeds one signal and reads the registry, the status line and the loaded
 * library's version back. */
#include <fsulink.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  char status[1024];
  SU_UPDATE_SIGNAL_INFO("dev-1", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "220.5");
  WEB_LOG_WRITE("host %s", "ready");
  if (SU_MQTT_WEB_LOG(status, (int)sizeof status) != 0) return 1;
  printf("devices=%d signals=%d status=%s version=%s\n", Read_list_dev_Depth(),
         Read_list_dev_SignalDepth_FromDev("dev-1"), status, SU_Version());
  if (strcmp(SU_Version(), FSULINK_VERSION_STRING) != 0) return 3;
  return strcmp(status, "host ready") == 0 ? 0 : 2;
}
