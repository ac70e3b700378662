#pragma once
#include <string>

namespace site_host {

// A value to hand to the plug-in, copied out of the site so that no host lock is held
// while the plug-in runs its intake.
struct Reading {
  std::string device;
  std::string signal;
  int type;
  int kind;
  std::string value;
};

}  // namespace site_host
