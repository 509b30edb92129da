#pragma once

namespace ovrinplayer::platform
{
/** Makes the framework take the window events already read off the display connection.

    A request that waits for the display server's answer reads every event that arrived before
    it into the connection's queue. The framework looks at that queue only when the connection
    has more to read, so a click or key read in that way would wait for the next input of the
    user. When the queue holds anything, this sends the window a message of no meaning, whose
    arrival makes the framework take the whole queue. Message thread only.
*/
void wakeForQueuedWindowEvents (void* nativeWindowHandle);
} // namespace ovrinplayer::platform
