/*
 * fsulink: the plug-in's whole C interface as the FSU host program sees it.
 *
 * Records keep the exact field order and widths the host relies on (it may walk
 * SU_ALL_Devlist itself: a text value that the intake replaces stays readable for
 * 10 s, so a walk copies what it needs and is done within that time). Every name
 * here is exported with C linkage; nothing else leaves the library.
 */
#ifndef FSULINK_H
#define FSULINK_H

#include <pthread.h>
#include <stdint.h>

/* FSULINK_VERSION_MAJOR, _MINOR, _PATCH and _STRING: the version this header belongs to. */
#include "fsulink_version.h"

#if defined(__GNUC__)
#define FSULINK_API __attribute__((visibility("default")))
#define FSULINK_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define FSULINK_API
#define FSULINK_PRINTF(fmt, args)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Registry: value types, signal kinds, flag bits ---------------------- */

#define SIG_TYPE_FLOAT 1
#define SIG_TYPE_STRING 2
#define SIG_TYPE_INT 3

#define SIG_KIND_EVENT 2
#define SIG_KIND_DEC3 3
#define SIG_KIND_DEC6 4
#define SIG_KIND_CHANGE 6

#define FG_READ_SYNC 0x01u
#define FG_READ_ASYNC 0x02u
#define FG_WRITE_SYNC 0x04u
#define FG_WRITE_ASYNC 0x08u
#define FG_SET 0x10u
#define FG_EVENT 0x20u
#define FG_CHANGED 0x40u

typedef struct SignalListNode {
  char sID[16];
  int32_t type;
  int32_t kind;
  union SignalValue {
    float v;
    int32_t iv;
    char *sv;
  } value;
  uint8_t new_marker;
  uint32_t BITFG;
  int32_t fg_time;
  int32_t update_time;
  struct SignalListNode *next;
} SignalListNode;

typedef struct DevListNode {
  char Devid[50];
  int32_t signal_count;
  char product[50];
  char name[100];
  char psw[100];
  SignalListNode *signal_list;
  struct DevListNode *next;
} DevListNode;

/* The attribute block of a device: product, name, psw as they lie in DevListNode. */
typedef struct DEV_ATTR {
  char product[50];
  char name[100];
  char psw[100];
} DEV_ATTR;

FSULINK_API extern DevListNode *SU_ALL_Devlist;

FSULINK_API DevListNode *Search_Dev_list(const char *dev_id);
FSULINK_API int Search_Dev_list_index(const char *dev_id);
FSULINK_API DevListNode *Read_list_dev_string(int dev_index);
FSULINK_API DevListNode *Search_Dev_list_For_index(int dev_index);
FSULINK_API int Read_list_dev_Depth(void);
FSULINK_API int Read_list_dev_SignalDepth(int dev_index);
FSULINK_API int Read_list_dev_SignalDepth_FromDev(const char *dev_id);
FSULINK_API DEV_ATTR *Read_DEV_Attr(const char *dev_id);
FSULINK_API char *Read_Dev_ProductInfo(const char *dev_id);
FSULINK_API SignalListNode *Search_Dev_Signal_list(SignalListNode *first, const char *sig_id);
FSULINK_API SignalListNode *Search_Dev_Signal_Index_list(int dev_index, int sig_index);
FSULINK_API void Devlist_add(DevListNode *first, DevListNode *node);
FSULINK_API void signallist_add(SignalListNode *first, SignalListNode *node);

FSULINK_API void SU_SIGNAL_VALUE_SET(const char *dev_id, const char *sig_id, int type, int kind,
                                     const char *value);
FSULINK_API void SU_UPDATE_Dev_Attribute(const char *dev_id, const char *product, const char *name,
                                         const char *psw);
FSULINK_API int GET_property_flag_to_dev_list(int request_type, const char *dev_id,
                                              const char *sig_id);
FSULINK_API void SET_param_flag_to_dev_list_AODO(int selector, const char *dev_id,
                                                 const char *sig_id);
FSULINK_API void SET_param_flag_to_dev_list_AO(const char *dev_id, const char *sig_id);
FSULINK_API int Search_Have_FG_ID(int dev_index, int mask);

/* Registry dump on demand (trigger file "/tmp/outmqdevlist", key "out"). */
FSULINK_API void DEV_LIST_LOG(void);
FSULINK_API void *TEST_FOR_INFO_OUT(void *unused);
FSULINK_API void pintf_su_list(void);

/* ---- Run log, console log, status line, heartbeat ------------------------ */

FSULINK_API int SULOG_WRITE(const char *tag, int line, const char *format, ...)
    FSULINK_PRINTF(3, 4);
FSULINK_API void SULOG_set_path(const char *directory);

FSULINK_API void MyLog(int level, const char *format, ...) FSULINK_PRINTF(2, 3);
FSULINK_API void myassert(const char *file, int line, const char *description, int ok,
                          const char *format, ...) FSULINK_PRINTF(5, 6);
FSULINK_API int WEB_LOG_WRITE(const char *format, ...) FSULINK_PRINTF(1, 2);
/* The current status text in a buffer of the plug-in's, valid for the life of the process;
   each call brings it up to date, so copy it before another thread calls again. */
FSULINK_API char *READ_MQTT_WEB_LOG(void);
FSULINK_API int mqtt_Write_File_DATA(const char *path, const char *text);

/* ---- Run parameters ("/etc/mqtt_par.set") -------------------------------- */

typedef struct APP_RUN_PAR_T {
  char FSUID[50];
  char Mqtt_yuming[100];
  char MQTT_HOST[50];
  uint16_t mqtt_port;
  char reg_host[50];
  uint16_t reg_port;
  char mqtt_clientid[100];
  char mqtt_user[100];
  char mqtt_paswd[100];
  int32_t upload_cyc_time_sec;
} APP_RUN_PAR_T;

FSULINK_API extern APP_RUN_PAR_T APP_PAR;

/* Returns a shared buffer, valid until the next call; null when the key is absent. */
FSULINK_API char *FileReadPar(const char *path, const char *key);
FSULINK_API void APP_RUN_PAR_INIT(void);
FSULINK_API int APPWriteDATA_File(const char *path, const char *text);
FSULINK_API int IsFileExist(const char *path);
FSULINK_API int get_fd(const char *path);
FSULINK_API long get_file_size(const char *path);

/* ---- Name resolution and ppp0 route watch -------------------------------- */

FSULINK_API int MQTT_HTTP_UPDATE(void);
FSULINK_API char *Host_To_IP(const char *name);
FSULINK_API int IP_FORMAT_CHECK(const char *text);
FSULINK_API int Get_HostipFromName(const char *name, char *out);
FSULINK_API int read_NetCardip(const char *ifname);
FSULINK_API int CheckNet_Change(const char *ifname);
FSULINK_API void *APP_NET_CHECK(void *unused);

/* ---- MQTT session -------------------------------------------------------- */

#define MQ_STATE_DISCONNECTED 0
#define MQ_STATE_CONNECTED 1
#define MQ_STATE_RECONNECT 2
#define MQ_STATE_LOST 3

typedef struct MQTT_OPTIONS {
  void *client; /* the MQTT library's client handle */
  pthread_mutex_t mutex;
  char server_uri[100];
  char client_id[100];
  char user_name[100];
  char mqtt_passwd[200];
  char tenant_id[100];
  char sign_key[2048];
  char dev_id[100];
  char product[100];
  char businessId[100];
  int32_t qos;
  int32_t mqtt_socket; /* read and written atomically */
  int32_t client_created;
  int32_t upload_cyc_time_sec;
  int32_t mq_connect_cnt;
  uint32_t last_connect_sec;
  uint32_t last_upload_sec;
  int32_t pub_now_flag;
  uint32_t pub_now_due_sec;
} MQTT_OPTIONS;

/* The host's way to the plug-in's session: a publish handed this record and the address
 * of its mqtt_socket goes through the live session's client and connection state (the
 * session thread works on a copy of its own; this record's own mqtt_socket stays 0).
 * Its mutex is the one session mutex, held by the session around its uploads and
 * downlink handling; it is recursive, so the set-point callback, which runs under it,
 * may send uplinks too. */
FSULINK_API extern MQTT_OPTIONS mqtt_options;

typedef int (*su_mqtt_publish_fn)(MQTT_OPTIONS *session, int *mqtt_socket, int qos,
                                  const char *topic, const char *payload, int length);

FSULINK_API int su_mqtt_publish_topic(MQTT_OPTIONS *session, int *mqtt_socket, int qos,
                                      const char *topic, const char *payload, int length);
FSULINK_API void SC_SET_FG(void);
FSULINK_API int su_mqtt_publish(void *client, int qos, const char *topic, const char *payload,
                                int length);
FSULINK_API int mq_t(long unused);

FSULINK_API int su_mqtt_dev_update(void);
FSULINK_API void *APP_MQTT(void *record);
FSULINK_API void su_mqtt_connectionLost(void *context, char *cause);
/* message is the MQTT library's MQTTClient_message. Analyses on the calling thread under
 * the session mutex; the session itself registers a callback that only queues. */
FSULINK_API int su_mqtt_messageArrived(void *context, char *topic, int topic_len, void *message);
FSULINK_API void su_mqtt_deliveryComplete(void *context, int token);

/* ---- Messages ------------------------------------------------------------ */

FSULINK_API char *Return_IntString(int32_t value);
FSULINK_API char *Return_FloatString(float value);
FSULINK_API char *Return_FloatString_three(float value);
FSULINK_API char *return_time_string_so(void);
FSULINK_API void String_to_intstring(char *text, int length, const char *key);

FSULINK_API int DEV_ONENET_upload_ALL(const char *dev_id, MQTT_OPTIONS *session, int *mqtt_socket,
                                      int qos, const char *topic, su_mqtt_publish_fn publish);
FSULINK_API int MQ_SUB_INFO_ANAYLES(MQTT_OPTIONS *session, const char *topic, const char *payload,
                                    int length);
FSULINK_API int DEV_property_read_async_sync_reply(int err_code, int mode, const char *device_id,
                                                   const char *sub_device_id, MQTT_OPTIONS *session,
                                                   int *mqtt_socket, int qos, const char *topic,
                                                   su_mqtt_publish_fn publish);
FSULINK_API int DEV_property_write_async_sync_reply(int err_code, int mode, const char *device_id,
                                                    const char *sub_device_id,
                                                    MQTT_OPTIONS *session, int *mqtt_socket,
                                                    int qos, const char *topic,
                                                    su_mqtt_publish_fn publish);

/* ---- AC-monitor profile ("/etc/AC_MONITOR_PAR") ---------------------------- */

typedef struct AC_MONITOR_PAR_T {
  char IP[100];
  int32_t PORT;
  char Username[100];
  char Password[100];
  char Moban[100];
  char DeviceType[100];
  char MeterType[100];
  char SensorType[100];
  int32_t Interval;
} AC_MONITOR_PAR_T;

FSULINK_API extern AC_MONITOR_PAR_T AC_MONITOR_PAR_STR;

FSULINK_API void AC_MONITOR_PAR_INIT(void);
/* A buffer private to the calling thread, valid until its next call; "" for an unknown ID. */
FSULINK_API char *PointName(const char *point_id);
FSULINK_API int AC_MONITOR_DATA_REPORT(MQTT_OPTIONS *session, int *mqtt_socket, int qos,
                                       const char *topic, su_mqtt_publish_fn publish);

/* ---- Registration client ------------------------------------------------- */

/* Capacity of each result buffer the host passes to the registration (device secret,
 * product ID; MQTT password, product and business ID of the signed variant), terminator
 * included, like the password field. A longer value from the server is refused with -2
 * and nothing of it is copied; a value copied is always terminated. */
#define LOGININFO_RESULT_SIZE 100

/* A connected socket (blocking mode) to a dotted IPv4 address, or -1; waits at most 5 s. */
FSULINK_API int TCP_connect_socket(const char *address, int port);
/* 0 sent whole; 1 no connection (sock 0 or less); 2 no request text (a null text, CR or
 * LF in host or path, or a host and path too long); 3 the send failed. */
FSULINK_API int API_JSON_POST(int sock, const char *body, const char *host, int port,
                              const char *path);
/* The JSON text after the answer's headers, to be released with free(), or null. Closes
 * *sock and sets it to -1 in every case. */
FSULINK_API char *API_Recv_Json_Respone(int *sock, int wait_ms);
/* 0 both values copied; -1 the answer is not JSON; -2 anything else. The device ID is at
 * most 83 bytes once escaped as a JSON string. */
FSULINK_API int Request_mq_logininfo(const char *device_id, const char *server, int port,
                                     char *device_secret, char *product_id);
/* Writes the key file "/tmp/request.pem"; computes no signature and returns -1. */
FSULINK_API int HttpRequest_MQ_logininfo(const char *device_id, const char *tenant_id,
                                         const char *key, const char *server, int port,
                                         char *mqtt_passwd, char *product, char *business_id);
FSULINK_API void Create_PEM_FILE(const char *key, const char *path);
/* 1 appended; -1 the file cannot be opened; -2 its end cannot be reached. */
FSULINK_API int WriteInfoToFile(const char *path, const char *text);

/* ctiot uplinks for the host, each published on the topic it is given. They may be called
 * from any host thread and from inside the set-point callback: each holds the session
 * mutex of the record it is handed around building and publishing, so on &mqtt_options
 * they never overlap the session's own uploads and downlink handling. The four that return a
 * publish result return -1 when they publish nothing (a null ID, topic or publish
 * function, or a session mutex that stays busy). */
FSULINK_API int DEV_property_upload_ALL_Change(const char *device_id, MQTT_OPTIONS *session,
                                               int *mqtt_socket, int qos, const char *topic,
                                               su_mqtt_publish_fn publish);
FSULINK_API int DEV_property_upload_ALL(const char *device_id, MQTT_OPTIONS *session,
                                        int *mqtt_socket, int qos, const char *topic,
                                        su_mqtt_publish_fn publish);
FSULINK_API int DEV_property_upload_ALL_Reply(const char *device_id, MQTT_OPTIONS *session,
                                              int *mqtt_socket, int qos, const char *topic,
                                              su_mqtt_publish_fn publish);
FSULINK_API int DEV_property_set_Reply(const char *device_id, MQTT_OPTIONS *session,
                                       int *mqtt_socket, int qos, const char *topic,
                                       su_mqtt_publish_fn publish);
FSULINK_API int DEV_Control_Reply(long unused1, long unused2, long unused3, long unused4);
FSULINK_API int ALL_DEV(void);
FSULINK_API int DEV_EVENT_upload_ALL(const char *device_id, MQTT_OPTIONS *session, int *mqtt_socket,
                                     int qos, const char *topic, su_mqtt_publish_fn publish);
FSULINK_API int DEV_EVENT_upload_Change(const char *device_id, MQTT_OPTIONS *session,
                                        int *mqtt_socket, int qos, const char *topic,
                                        su_mqtt_publish_fn publish);
FSULINK_API int DEV_ONLINE_Report(const char *device_id, MQTT_OPTIONS *session, int *mqtt_socket,
                                  int qos, const char *topic, su_mqtt_publish_fn publish);
FSULINK_API int DEV_NTP_Request(const char *device_id, MQTT_OPTIONS *session, int *mqtt_socket,
                                int qos, const char *topic, su_mqtt_publish_fn publish);
FSULINK_API int DEV_ota_version_upload_ALL(const char *device_id, MQTT_OPTIONS *session,
                                           int *mqtt_socket, int qos, const char *topic,
                                           su_mqtt_publish_fn publish);
FSULINK_API int DEV_Config_Upload(const char *device_id, MQTT_OPTIONS *session, int *mqtt_socket,
                                  int qos, const char *topic, su_mqtt_publish_fn publish);
FSULINK_API int TEST_PUB(const char *device_id, MQTT_OPTIONS *session, int *mqtt_socket, int qos,
                         const char *topic, su_mqtt_publish_fn publish);

/* ---- Host interface and start-up ----------------------------------------- */

/* Set-point callback: device text, signal ID text, value text; 0 means accepted.
 * Called on the plug-in's session thread (not on the MQTT library's thread) with the
 * session mutex held, in the order the commands arrived; uploads wait until it returns. */
typedef int (*SU_SET_AODO_PROC)(const char *device, const char *signal_id, const char *value);

/* Loaded and stored atomically. */
FSULINK_API extern SU_SET_AODO_PROC SU_SET_AODO;

FSULINK_API int SU_SetCallProc_RC(SU_SET_AODO_PROC callback);
FSULINK_API void SU_UPDATE_SIGNAL_INFO(const char *dev_id, const char *sig_id, int type, int kind,
                                       const char *value);
FSULINK_API void SU_UPDATE_Dev_Attribute_INFO(const char *dev_id, const char *product,
                                              const char *name, const char *psw);
FSULINK_API int SU_MQTT_WEB_LOG(char *buffer, int length);
/* The plug-in's health counters as one JSON object (the text of /tmp/fsulink_health.json):
   copies what fits into buffer, always terminated; returns 0. */
FSULINK_API int SU_MQTT_HEALTH_JSON(char *buffer, int length);
FSULINK_API int SU_SET_JSON_CMD_TO_SO(long unused1, long unused2);
/* The loaded library's version, "MAJOR.MINOR.PATCH", in a buffer of the library's that
   stays valid and unchanged for the life of the process. */
FSULINK_API const char *SU_Version(void);

FSULINK_API void Third_App_start(void);
FSULINK_API void SU_MQTT_RUN(void);
FSULINK_API void *SU_MQTT_THREAD(void *unused);

#ifdef __cplusplus
}
#endif

#endif /* FSULINK_H */
