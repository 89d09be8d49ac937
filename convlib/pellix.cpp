/*
 * Reports the library's interface number as a fixed constant.
 */
#include "pellix.h"

// Returns 1, matching PELLIX_VERSION_MAJOR in pellix.h.
int32_t pellix_version(void) { return 1; }
