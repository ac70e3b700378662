/*
 * Makes a random UUID text from 16 bytes of /dev/urandom.
 */
#include "cloud_console/command_uuid.h"

#include <cstdio>
#include <fstream>

namespace cloud_console {

std::string random_uuid() {
  unsigned char b[16] = {};
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  urandom.read(reinterpret_cast<char*>(b), sizeof b);
  // The version digit becomes 4 (0xab gives 0x4b) and the variant bits 10 (0xff gives 0xbf).
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  // 32 digits, 4 hyphens and the null.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

}  // namespace cloud_console
