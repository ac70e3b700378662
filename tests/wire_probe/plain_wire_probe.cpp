// The plain session's client side through Paho's plain build: the bytes it sends are the
// reference that the plug-in, linked with the TLS build, must match without TLS.
#include <cstdio>
#include <string>

#include "support/wire_sequence.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plain-wire-probe tcp://host:port\n");
    return 64;
  }
  // A probe that loaded the TLS build would compare the build with itself.
  if (fsulink::testing::paho_has_tls()) return 65;
  return fsulink::testing::run_wire_sequence(argv[1]);
}
