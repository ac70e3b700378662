#pragma once
// The registry dump for field diagnosis (pintf_su_list): every device and signal on
// standard output, and as much as fits one entry in the run log.

namespace fsulink::registry {

void dump_registry();

}  // namespace fsulink::registry
