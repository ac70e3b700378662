#include "site_host/unit_registration.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "fsulink.h"
#include "site_host/broker_credentials.h"
#include "site_host/library_symbol.h"
#include "site_host/registration_target.h"

namespace site_host {

namespace {

// Registers the unit, shows the product ID it was given (never the device secret), and
// stores product ID and secret as the broker user and password the plug-in reads when it
// starts.
bool register_unit(const std::string& library_path, const RegistrationTarget& target,
                   HostOutput& output) {
  // The library is loaded already; this only finds it again.
  void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  int (*request)(const char*, const char*, int, char*, char*) = nullptr;
  if (library == nullptr || !resolve(library, "Request_mq_logininfo", request, output)) {
    return false;
  }
  output.line("registering %s at the registration server %s:%d", target.device_id.c_str(),
              target.address.c_str(), target.port);
  char secret[LOGININFO_RESULT_SIZE] = {};
  char product[LOGININFO_RESULT_SIZE] = {};
  const int result =
      request(target.device_id.c_str(), target.address.c_str(), target.port, secret, product);
  bool ok = result == 0;
  if (!ok) {
    output.line("registration failed (result %d); not starting the plug-in", result);
  } else {
    output.line("registered: product ID %s, device secret received (not shown)", product);
    ok = store_broker_credentials(parameter_file(), product, secret);
    if (ok) {
      output.line("broker credentials stored in the parameter file: user %s, password (the secret)",
                  product);
    } else {
      output.line("cannot store the credentials in %s: %s", parameter_file().c_str(),
                  std::strerror(errno));
    }
  }
  explicit_bzero(secret, sizeof secret);
  return ok;
}

}  // namespace

std::optional<int> register_if_asked(const Options& options, HostOutput& output) {
  if (options.register_at.empty()) return std::nullopt;
  const std::optional<RegistrationTarget> target =
      registration_target(options.register_at, options.register_id);
  if (!target) {
    print_usage();
    return 2;
  }
  if (!register_unit(options.library, *target, output)) return 1;
  return std::nullopt;
}

}  // namespace site_host
