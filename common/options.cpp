// The option record.
#include "common/options.h"

Options options;
