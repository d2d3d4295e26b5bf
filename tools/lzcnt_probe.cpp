// Exits 0 when this processor executes LZCNT, also where a hypervisor hides its flag (abm).
// A processor without it runs the same bytes as BSR, which counts differently.
#include <immintrin.h>

int main(int argc, char**) { return _lzcnt_u32(static_cast<unsigned>(argc)) == 31 ? 0 : 1; }
