/*
 * Finds Xlib at run time, so the tests need not link to it, and swaps its error handler once;
 * without the library nothing changes.
 */
#include "XErrors.h"

#include <dlfcn.h>

namespace ovrintest
{
void forgiveXErrors()
{
    static const bool installed = [] {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto* set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                return set ([] (void*, void*) { return 0; }), true;

        return false;
    }();

    (void) installed;
}
} // namespace ovrintest
