/*
 * The public header as a C host includes it: this file is compiled as pedantic C99 with
 * warnings as errors. It reports the record layouts C sees, so that c_header_test can
 * hold them against the layouts the library was built with.
 */
#include "c_header_check.h"

#include <stddef.h>

#include "fsulink.h"

static int accept_write(const char* device, const char* signal_id, const char* value) {
  return device != NULL && signal_id != NULL && value != NULL ? 0 : 1;
}

void c_header_layout(struct c_header_layout_t* out) {
  out->signal_size = sizeof(SignalListNode);
  out->signal_value = offsetof(SignalListNode, value);
  out->signal_bitfg = offsetof(SignalListNode, BITFG);
  out->signal_next = offsetof(SignalListNode, next);
  out->dev_size = sizeof(DevListNode);
  out->dev_signal_list = offsetof(DevListNode, signal_list);
  out->dev_next = offsetof(DevListNode, next);
  out->attr_size = sizeof(DEV_ATTR);
  out->par_size = sizeof(APP_RUN_PAR_T);
  out->par_mqtt_port = offsetof(APP_RUN_PAR_T, mqtt_port);
  out->par_upload = offsetof(APP_RUN_PAR_T, upload_cyc_time_sec);
  out->options_size = sizeof(MQTT_OPTIONS);
  out->options_socket = offsetof(MQTT_OPTIONS, mqtt_socket);
  out->options_due = offsetof(MQTT_OPTIONS, pub_now_due_sec);
}

int c_header_use_interface(void) {
  const DevListNode* dev;
  int devices = 0;
  char status[1024];
  su_mqtt_publish_fn publish = su_mqtt_publish_topic;

  if (SU_SetCallProc_RC(accept_write) != 0) return -1;
  if (SU_SET_AODO != accept_write) return -2;
  SU_SetCallProc_RC(NULL);
  for (dev = SU_ALL_Devlist; dev != NULL; dev = dev->next) ++devices;
  if (SU_MQTT_WEB_LOG(status, (int)sizeof status) != 0) return -3;
  if (APP_PAR.mqtt_port != 0 || mqtt_options.qos != 1) return -4;
  if (publish == NULL) return -5;
  return devices;
}
