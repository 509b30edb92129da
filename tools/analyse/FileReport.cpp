#include "FileReport.h"

#include "JsonLine.h"
#include "decoding/OpenAudioReader.h"

namespace ovrinplayer::analyse
{
FileReport FileReport::make (juce::AudioFormatManager& formats, const juce::File& file, bool)
{
    FileReport report;
    report.path = file.getFullPathName();

    if (auto reader = openAudioReader (formats, file, true))
    {
        report.readable = true;
        report.format = reader->getFormatName();
        report.sampleRate = reader->sampleRate;
        report.channels = (int) reader->numChannels;
        report.lengthSamples = reader->lengthInSamples;
    }

    if (auto quick = openAudioReader (formats, file, false))
    {
        report.quickReadable = true;
        report.quickLengthSamples = quick->lengthInSamples;
    }

    return report;
}

juce::String FileReport::toJson() const
{
    JsonLine line;
    auto orNull = [this] (const juce::var& value) { return readable ? value : juce::var(); };

    line.add ("path", path);
    line.add ("readable", readable);
    line.add ("format", orNull (format));
    line.add ("sampleRate", orNull (sampleRate));
    line.add ("channels", orNull (channels));
    line.add ("lengthSamples", orNull (lengthSamples));
    line.add ("seconds", orNull (sampleRate > 0 ? (double) lengthSamples / sampleRate : 0.0));
    line.add ("quickLengthSamples", quickReadable ? juce::var (quickLengthSamples) : juce::var());

    return line.toString();
}
} // namespace ovrinplayer::analyse
