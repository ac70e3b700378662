/* What c_header_check.c, compiled as C, tells the C++ test. */
#ifndef C_HEADER_CHECK_H
#define C_HEADER_CHECK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct c_header_layout_t {
  size_t signal_size, signal_value, signal_bitfg, signal_next;
  size_t dev_size, dev_signal_list, dev_next;
  size_t attr_size;
  size_t par_size, par_mqtt_port, par_upload;
  size_t options_size, options_socket, options_due;
};

void c_header_layout(struct c_header_layout_t* out);
/* Drives a few functions and records from C: the number of devices, or a negative code. */
int c_header_use_interface(void);

#ifdef __cplusplus
}
#endif

#endif
