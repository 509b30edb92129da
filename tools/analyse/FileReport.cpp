/*
 * Gathers what the analysis command prints about one audio file and writes it as a JSON line. make
 * opens the file in exact and quick mode, reads tags and cover, and optionally runs the
 * measurement pass on the exact reader. toJson then uses the readable, quickReadable and measured
 * flags to decide which values are real and which become null, so those flags must be set together
 * with the values they guard.
 */
#include "FileReport.h"

#include "JsonLine.h"
#include "analysis/MusicalKey.h"
#include "decoding/OpenAudioReader.h"
#include "tags/CoverArt.h"
#include "tags/TagReader.h"

namespace ovrinplayer::analyse
{
namespace
{
    // The command measures every file to its end: nothing else becomes current, nothing exits.
    class CommandHost : public MeasureHost
    {
    public:
        explicit CommandHost (juce::AudioFormatManager& f)
            : formats (f)
        {
        }

        juce::AudioFormatManager& getFormatManager() override { return formats; }
        bool exitRequested() const override { return false; }
        bool isPriorityPending() const override { return false; }
        bool isPriorityTrack (const std::weak_ptr<const void>&) override { return true; }

    private:
        // Borrowed, so the manager must outlive the host; make keeps the host only for the length
        // of one pass.
        juce::AudioFormatManager& formats;
    };
} // namespace

FileReport FileReport::make (juce::AudioFormatManager& formats, const juce::File& file, bool measure)
{
    FileReport report;
    report.path = file.getFullPathName();

    // Kept open past this block because the measurement pass below reads from the same reader.
    auto reader = openAudioReader (formats, file, true);

    if (reader != nullptr)
    {
        report.readable = true;
        report.format = reader->getFormatName();
        report.sampleRate = reader->sampleRate;
        report.channels = (int) reader->numChannels;
        report.lengthSamples = reader->lengthInSamples;
    }

    // Opened independently of the exact reader: either can fail alone, and their two lengths can
    // differ.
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

    if (measure)
    {
        // The exact reader opened above is the one the pass would open, so its frames are counted once.
        CommandHost host (formats);
        // Serves only as an identity for the pass. CommandHost ignores which track it is asked
        // about, so the value 0 has no meaning.
        const auto track = std::make_shared<int> (0);
        report.measured = true;
        // The qualified name is needed because the bool parameter measure hides the function. An
        // unreadable file still counts as measured, so its outcome prints as failed and not as
        // null.
        report.outcome = reader != nullptr ? ovrinplayer::measure (host, *reader, track, report.result)
                                           : MeasureOutcome::failed;
    }

    return report;
}

juce::String FileReport::toJson() const
{
    JsonLine line;
    // An empty var is written as null, which keeps the defaults of an unreadable file from looking
    // like real values.
    auto orNull = [this] (const juce::var& value) { return readable ? value : juce::var(); };

    line.add ("path", path);
    line.add ("readable", readable);
    line.add ("format", orNull (format));
    line.add ("sampleRate", orNull (sampleRate));
    line.add ("channels", orNull (channels));
    line.add ("lengthSamples", orNull (lengthSamples));
    // The guard avoids dividing by a zero rate; 441000 samples at 44100 give 10.0.
    line.add ("seconds", orNull (sampleRate > 0 ? (double) lengthSamples / sampleRate : 0.0));
    line.add ("quickLengthSamples", quickReadable ? juce::var (quickLengthSamples) : juce::var());
    line.add ("title", title);
    line.add ("artist", artist);
    line.add ("album", album);

    juce::var cover;

    // Without a cover both sizes stay 0 and the var stays empty, so the field is still printed, as
    // null.
    if (coverWidth > 0 && coverHeight > 0)
        cover = juce::Array<juce::var> { coverWidth, coverHeight };

    line.add ("cover", cover);

    // Measured values only for a pass that gave a result; the player's own "none" values
    // (-100, 0, -1) stand as they are, except that no key has no name.
    const auto good = measured && (outcome == MeasureOutcome::complete || outcome == MeasureOutcome::partial);
    // Applied outside text below, so a key name is null both when the pass gave no result and when
    // the name is empty.
    auto ifGood = [good] (const juce::var& value) { return good ? value : juce::var(); };
    auto text = [] (const juce::String& s) { return s.isNotEmpty() ? juce::var (s) : juce::var(); };

    line.add ("lufs", ifGood ((double) result.lufs));
    line.add ("peak", ifGood ((double) result.peak));
    line.add ("bpm", ifGood ((double) result.bpm));
    line.add ("key", ifGood ((int) result.key));
    line.add ("keyName", ifGood (text (keyName (result.key))));
    line.add ("keyCode", ifGood (text (keyWheelCode (result.key))));
    line.add ("mono", ifGood (result.mono));
    // Depends on measured alone, unlike the values above: a failed pass prints its outcome beside
    // null measurements.
    line.add ("outcome", measured ? juce::var (outcomeName (outcome)) : juce::var());

    return line.toString();
}
} // namespace ovrinplayer::analyse
