// c_header_check.c is built as pedantic C99 with -Werror; a header that is no longer
// plain C breaks the build of this test.
#include <gtest/gtest.h>

#include <cstddef>

#include "c_header_check.h"
#include "fsulink.h"

TEST(CHeader, CSeesTheRecordLayoutsTheLibraryUses) {
  c_header_layout_t c{};
  c_header_layout(&c);
  EXPECT_EQ(c.signal_size, sizeof(SignalListNode));
  EXPECT_EQ(c.signal_value, offsetof(SignalListNode, value));
  EXPECT_EQ(c.signal_bitfg, offsetof(SignalListNode, BITFG));
  EXPECT_EQ(c.signal_next, offsetof(SignalListNode, next));
  EXPECT_EQ(c.dev_size, sizeof(DevListNode));
  EXPECT_EQ(c.dev_signal_list, offsetof(DevListNode, signal_list));
  EXPECT_EQ(c.dev_next, offsetof(DevListNode, next));
  EXPECT_EQ(c.attr_size, sizeof(DEV_ATTR));
  EXPECT_EQ(c.par_size, sizeof(APP_RUN_PAR_T));
  EXPECT_EQ(c.par_mqtt_port, offsetof(APP_RUN_PAR_T, mqtt_port));
  EXPECT_EQ(c.par_upload, offsetof(APP_RUN_PAR_T, upload_cyc_time_sec));
  EXPECT_EQ(c.options_size, sizeof(MQTT_OPTIONS));
  EXPECT_EQ(c.options_socket, offsetof(MQTT_OPTIONS, mqtt_socket));
  EXPECT_EQ(c.options_due, offsetof(MQTT_OPTIONS, pub_now_due_sec));
}

TEST(CHeader, CCallerDrivesTheInterface) { EXPECT_EQ(c_header_use_interface(), 0); }
