#include "FileReport.h"

#include "JsonLine.h"
#include "decoding/OpenAudioReader.h"
#include "tags/CoverArt.h"
#include "tags/TagReader.h"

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

    auto tags = readTags (file, false, nullptr);
    report.title = tags.title.isNotEmpty() ? tags.title : file.getFileNameWithoutExtension();
    report.artist = tags.artist;
    report.album = tags.album;

    auto cover = loadCover (file, nullptr);

    if (cover.isValid())
    {
        report.coverWidth = cover.getWidth();
        report.coverHeight = cover.getHeight();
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
    line.add ("title", title);
    line.add ("artist", artist);
    line.add ("album", album);

    juce::var cover;

    if (coverWidth > 0 && coverHeight > 0)
        cover = juce::Array<juce::var> { coverWidth, coverHeight };

    line.add ("cover", cover);

    return line.toString();
}
} // namespace ovrinplayer::analyse
