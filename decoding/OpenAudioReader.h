#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace ovrinplayer
{
/** Opens a file as a validated reader with a corrected length, or gives null when the file
    cannot or must not be played. Exact mode counts every MP3 frame and checks the end of FLAC
    files; quick mode looks at two MP3 frames only. Safe on any thread.
*/
std::unique_ptr<juce::AudioFormatReader> openAudioReader (juce::AudioFormatManager& formats,
                                                          const juce::File& file,
                                                          bool exactLength);

/** The accepted file extensions, lower case, without dots. */
const juce::StringArray& audioFileExtensions();
} // namespace ovrinplayer
