/* A site host that links the plug-in (-lfsulink) and sends the ctiot uplinks through the
 * plug-in's own session: the online report, every property of the main device, the
 * changed properties, the active events, a time request, the firmware version and the
 * configuration, each once, on topics below PREFIX. It waits for the session (the
 * plug-in's 30 s start-up wait and the connect), then feeds an alarm and sends it too.
 *
 *   ctiot-uplink-host [PREFIX]      PREFIX defaults to ctiot/upload/fsu-main
 *
 * The lines between the README markers are quoted in README.md word for word. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "fsulink.h"

typedef int (*uplink_fn)(const char *device_id, MQTT_OPTIONS *session, int *mqtt_socket, int qos,
                         const char *topic, su_mqtt_publish_fn publish);

static void sleep_one_second(void) {
  struct timespec second = {1, 0};
  nanosleep(&second, NULL);
}

/* The uplinks go with QoS 1, and what is still in flight when a process ends is lost:
   before leaving, wait (30 s at most) until the broker has acknowledged every one. */
static int wait_for_acknowledgments(void) {
  static const char gauge[] = "\"messages_in_flight\":";
  char health[2048];
  const char *at;
  int tries;
  for (tries = 0; tries < 300; ++tries) {
    SU_MQTT_HEALTH_JSON(health, (int)sizeof health);
    at = strstr(health, gauge);
    if (at != NULL && at[sizeof gauge - 1] == '0') return 0;
    {
      struct timespec tenth = {0, 100000000L};
      nanosleep(&tenth, NULL);
    }
  }
  return -1;
}

/* One uplink on PREFIX/suffix; its result, which is the publish result for most. */
static int send_uplink(const char *name, uplink_fn uplink, const char *prefix, const char *suffix) {
  char topic[256];
  int rc;
  snprintf(topic, sizeof topic, "%s/%s", prefix, suffix);
  /* README begin: uplink */
  rc = uplink("fsu-main", &mqtt_options, &mqtt_options.mqtt_socket, mqtt_options.qos, topic,
              su_mqtt_publish_topic);
  /* README end */
  printf("host: %s on %s: %d\n", name, topic, rc);
  fflush(stdout);
  return rc;
}

int main(int argc, char **argv) {
  const char *prefix = argc > 1 ? argv[1] : "ctiot/upload/fsu-main";
  char online_topic[256];
  int waited = 0;
  int rc;
  SU_UPDATE_SIGNAL_INFO("fsu-main", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "220.5");
  SU_UPDATE_SIGNAL_INFO("fsu-main", "0416001001", SIG_TYPE_INT, SIG_KIND_EVENT, "0");
  SU_UPDATE_SIGNAL_INFO("temp-sensor-1", "0418101001", SIG_TYPE_FLOAT, SIG_KIND_DEC6, "23.5");
  Third_App_start();

  /* The online report goes first; -3 while the session is not connected (the start-up
     wait, the connect), so it is tried once a second until the session takes it. */
  snprintf(online_topic, sizeof online_topic, "%s/online", prefix);
  while ((rc = DEV_ONLINE_Report("fsu-main", &mqtt_options, &mqtt_options.mqtt_socket,
                                 mqtt_options.qos, online_topic, su_mqtt_publish_topic)) == -3) {
    if (++waited > 120) {
      fprintf(stderr, "host: the session did not connect within 120 s\n");
      return 1;
    }
    sleep_one_second();
  }
  printf("host: online on %s: %d\n", online_topic, rc);
  send_uplink("all properties", DEV_property_upload_ALL, prefix, "property");
  send_uplink("changed properties", DEV_property_upload_ALL_Change, prefix, "property");
  send_uplink("time request", DEV_NTP_Request, prefix, "ntp");
  send_uplink("version", DEV_ota_version_upload_ALL, prefix, "version");
  send_uplink("configuration", DEV_Config_Upload, prefix, "config");

  /* An alarm raised: the event and the changed property go up at once. */
  SU_UPDATE_SIGNAL_INFO("fsu-main", "0416001001", SIG_TYPE_INT, SIG_KIND_EVENT, "1");
  send_uplink("changed events", DEV_EVENT_upload_Change, prefix, "event");
  send_uplink("changed properties", DEV_property_upload_ALL_Change, prefix, "property");

  if (wait_for_acknowledgments() != 0) fprintf(stderr, "host: uplinks still unacknowledged\n");
  /* The plug-in's threads never end: leave without running exit handlers under them. */
  fflush(stdout);
  _Exit(0);
}
