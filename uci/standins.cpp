// Stand-ins for the subsystems that are not part of the engine yet.
#include <cstdio>
#include <cstring>

#include "search/book.h"
#include "uci/engine_hooks.h"
#include "uci/sync.h"

// Called by think: no opening book yet.
bool probe_book() { return false; }
