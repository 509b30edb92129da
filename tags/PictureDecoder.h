#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrinplayer
{
/** Decodes an embedded or folder picture; a null image when it does not decode.

    PNG and JPEG go straight to the system libraries with error handling that stays inside
    them: the framework's own loaders, built over those libraries, return from the libraries'
    fatal error callbacks, which lets a damaged picture bring down the process.
*/
juce::Image decodePicture (const void* bytes, size_t size, juce::int64 maxPixels);
} // namespace ovrinplayer
