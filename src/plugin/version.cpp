// The version of the library itself, as a host asks the one it has loaded: the header's
// macros say only which version the host was built against.
#include "fsulink.h"

extern "C" FSULINK_API const char* SU_Version(void) { return FSULINK_VERSION_STRING; }
