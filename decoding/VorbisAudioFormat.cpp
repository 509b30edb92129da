/*
 * Reads Ogg Vorbis from a JUCE stream through libvorbisfile and copies its float output into the
 * caller's buffers. createReaderFor builds a reader and keeps it if the constructor got as far as
 * setting a sample rate. readSamples seeks when the wanted sample is not the decoder's next one,
 * then decodes until the request is met or decoding stops, and fills the rest with silence.
 * position ties the calls together: while it is right, reads that follow on need no seek.
 */
#include "decoding/VorbisAudioFormat.h"

#include <vorbis/vorbisfile.h>

#include <cstring>
#include <limits>

namespace ovrinplayer
{
namespace
{
    // Works like fread: the result counts whole items, not bytes.
    size_t readCallback (void* buffer, size_t size, size_t count, void* stream)
    {
        if (size == 0)
            return 0;

        // JUCE takes an int, so a larger request is cut to the largest int; the library asks again
        // for the rest.
        const auto wanted = (int) juce::jmin ((size_t) std::numeric_limits<int>::max(), size * count);
        const auto got = static_cast<juce::InputStream*> (stream)->read (buffer, wanted);
        // A failed read, which JUCE may report as a negative count, must not turn into a huge
        // size_t.
        return got > 0 ? (size_t) got / size : 0;
    }

    int seekCallback (void* stream, ogg_int64_t offset, int whence)
    {
        auto* in = static_cast<juce::InputStream*> (stream);
        juce::int64 base = 0;

        if (whence == SEEK_CUR)
            base = in->getPosition();
        else if (whence == SEEK_END)
            base = in->getTotalLength();
        else if (whence != SEEK_SET)
            return -1;

        const auto target = base + (juce::int64) offset;
        // A negative base is a stream of unknown length, and it fails like a target before the
        // start.
        return base >= 0 && target >= 0 && in->setPosition (target) ? 0 : -1;
    }

    long tellCallback (void* stream)
    {
        return (long) static_cast<juce::InputStream*> (stream)->getPosition();
    }

    class VorbisReader : public juce::AudioFormatReader
    {
    public:
        VorbisReader (juce::InputStream* in, const juce::String& name)
            : juce::AudioFormatReader (in, name)
        {
            if (input == nullptr)
                return;

            // The null is the close callback: ov_clear leaves the stream alone, and the base class
            // deletes it.
            const ov_callbacks callbacks { readCallback, seekCallback, nullptr, tellCallback };

            if (ov_open_callbacks (input, &file, nullptr, 0, callbacks) != 0)
                return;

            // From here on the destructor has to call ov_clear, even if a check below fails. After
            // a failed open the library has cleaned up by itself.
            opened = true;
            auto* info = ov_info (&file, -1);
            const auto total = ov_pcm_total (&file, -1);

            // Leaving here keeps sampleRate at zero, so isOpen says no. A length of zero is
            // accepted.
            if (info == nullptr || info->channels < 1 || info->rate <= 0 || total < 0)
                return;

            numChannels = (unsigned int) info->channels;
            sampleRate = (double) info->rate;
            lengthInSamples = total;
            bitsPerSample = 16;
            usesFloatingPointData = true;
        }

        ~VorbisReader() override
        {
            if (opened)
                ov_clear (&file);
        }

        bool isOpen() const noexcept { return sampleRate > 0.0; }

        bool readSamples (int* const* destChannels,
                          int numDestChannels,
                          int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile,
                          int numSamples) override
        {
            if (startSampleInFile != position)
            {
                // Unknown until the seek succeeds. If it fails, the loop below is skipped and the
                // whole request becomes silence.
                position = -1;

                if (startSampleInFile >= 0 && ov_pcm_seek (&file, startSampleInFile) == 0)
                    position = startSampleInFile;
            }

            // A hole or a damaged packet ends this read; the next read seeks past it afresh.
            while (numSamples > 0 && position >= 0)
            {
                float** pcm = nullptr;
                int link = 0;
                // The library may give fewer samples than asked for, usually what is left of a
                // decoded block, hence the loop. pcm points into its own buffers and holds until
                // the next call on the file.
                const auto got = (int) ov_read_float (&file, &pcm, numSamples, &link);

                if (got <= 0)
                {
                    position = -1;
                    break;
                }

                // A chained file's later link may have fewer channels than the first: a mono link
                // plays on every channel, missing channels of a wider one stay silent.
                auto* info = ov_info (&file, link);
                const auto available = info != nullptr ? info->channels : 0;

                for (int ch = 0; ch < numDestChannels; ++ch)
                {
                    if (destChannels[ch] == nullptr)
                        continue;

                    auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer;
                    // Channel 1 of a mono link takes pcm[0], while channel 2 of a stereo link gets
                    // -1 and is cleared.
                    const auto source = ch < available ? ch : (available == 1 ? 0 : -1);

                    if (source >= 0)
                        std::memcpy (dest, pcm[source], (size_t) got * sizeof (float));
                    else
                        juce::FloatVectorOperations::clear (dest, got);
                }

                startOffsetInDestBuffer += got;
                numSamples -= got;
                position += got;
            }

            // startOffsetInDestBuffer has moved along with each block, so this clears just the
            // part that was not decoded.
            if (numSamples > 0)
                for (int ch = 0; ch < numDestChannels; ++ch)
                    if (destChannels[ch] != nullptr)
                        juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer, numSamples);

            return true;
        }

    private:
        OggVorbis_File file {};
        bool opened = false;
        juce::int64 position = 0; // the decoder's next sample, -1 when unknown

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorbisReader)
    };
} // namespace

VorbisAudioFormat::VorbisAudioFormat() = default;
VorbisAudioFormat::~VorbisAudioFormat() = default;

juce::AudioFormatReader* VorbisAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<VorbisReader> (sourceStream, getFormatName());

    if (reader->isOpen())
        return reader.release();

    // The reader's destructor would delete the stream, which here has to stay with the caller.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}
} // namespace ovrinplayer
