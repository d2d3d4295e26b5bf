// Temporary material-only evaluation until the network evaluation is merged.
#pragma once

#include "search/thread_data.h"

int evaluate(ThreadData* td, int ply);
