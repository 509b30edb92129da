#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrinplayer
{
/** Decodes an embedded or folder picture; a null image when it does not decode.

    PNG and JPEG go straight to the system libraries with error handling that stays inside
    them: the framework's own loaders, built over those libraries, return from the libraries'
    fatal error callbacks, which lets a damaged picture bring down the process. GIFs (first
    image only) have a decoder of their own, as the framework's reads past its buffers on
    damaged files. Other formats give a null image.
*/
juce::Image decodePicture (const void* bytes, size_t size, juce::int64 maxPixels);
} // namespace ovrinplayer
