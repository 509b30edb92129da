#pragma once

namespace ovrintest
{
/** The framework gives only applications its forgiving X error handler; a test process keeps
    Xlib's default, which exits on the errors that an X server without a window manager returns
    for the window-state queries of every new window. Installs a handler that ignores them, once.
*/
void forgiveXErrors();
} // namespace ovrintest
