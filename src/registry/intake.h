#pragma once
// Value and attribute intake: creates devices and signals on first sight, stores the
// value by the signal's type and sets the change and event bits. Run-log entries are
// gathered under the store's lock and written after it is released.
#include <cstdint>

#include "registry/registry_store.h"

namespace fsulink::registry {

void take_value(RegistryStore& store, const char* dev_id, const char* sig_id, int type, int kind,
                const char* value, int32_t now);

void take_attributes(RegistryStore& store, const char* dev_id, const char* product,
                     const char* name, const char* psw);

}  // namespace fsulink::registry
