#include <zox/foundation.h>

// Touches one library symbol so the library is really loaded, and writes nothing.
int main() { return zox_material::DEFAULT_MTL.tex == -1 ? 0 : 1; }
