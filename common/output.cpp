// The lock on standard output.
#include "common/output.h"

SpinLock output_lock{0};
