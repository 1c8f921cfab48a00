/* Stand-in for the C library's uchar.h when checking the public header for a
 * 32-bit target without a 32-bit C library. */
#include <stdint.h>
typedef uint_least16_t char16_t;
