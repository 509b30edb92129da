#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer::reader_detail
{
/** What the pre-scan of a RIFF, RF64 or AIFF file learnt about its audio. */
struct ContainerInfo
{
    juce::int32 bytesPerFrame = 0; // 0 = unknown
    juce::int64 dataBytes = -1;    // payload clamped to the file, -1 = unknown
    bool mpegInWave = false;
};

/** Walks the chunks of a RIFF/RF64 WAVE or AIFF/AIFC file and says whether a decoder may see it.
    Files of any other kind pass untouched. The stream must be at the start of the file.
*/
bool scanContainer (juce::InputStream& in, juce::int64 fileSize, ContainerInfo& info, bool mp3Name);

/** True when the text is XML that a parser may be given safely: bounded nesting and entities,
    no document type declarations, every construct closed. Also refused, because the framework's
    parser mishandles them: broken UTF-8, processing instructions inside an element, and
    references that run into markup or the end of the text.
*/
bool isSafeXml (const char* text, size_t length);
} // namespace ovrinplayer::reader_detail
