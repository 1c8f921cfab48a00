/* Compiled, not run: the public header's static assertions check every
 * record's size and offsets for the target it is compiled for. */
#include "osprey.h"
