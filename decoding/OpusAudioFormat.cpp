#include "decoding/OpusAudioFormat.h"

#include <opusfile.h>

namespace ovrinplayer
{
namespace
{
    struct OpusFileDeleter
    {
        void operator() (OggOpusFile* f) const noexcept { op_free (f); }
    };

    int readCallback (void* stream, unsigned char* dest, int numBytes)
    {
        return static_cast<juce::InputStream*> (stream)->read (dest, numBytes);
    }

    int seekCallback (void* stream, opus_int64 offset, int whence)
    {
        auto* in = static_cast<juce::InputStream*> (stream);
        juce::int64 base = 0;

        if (whence == SEEK_CUR)
            base = in->getPosition();
        else if (whence == SEEK_END)
            base = in->getTotalLength();
        else if (whence != SEEK_SET)
            return -1;

        if (base < 0)
            return -1;

        auto target = base + (juce::int64) offset;
        return target >= 0 && in->setPosition (target) ? 0 : -1;
    }

    opus_int64 tellCallback (void* stream)
    {
        return static_cast<juce::InputStream*> (stream)->getPosition();
    }

    class OpusReader : public juce::AudioFormatReader
    {
    public:
        explicit OpusReader (juce::InputStream* in)
            : juce::AudioFormatReader (in, OpusAudioFormat::formatName)
        {
            if (input == nullptr || input->getTotalLength() <= 0)
                return;

            OpusFileCallbacks callbacks { readCallback, seekCallback, tellCallback, nullptr };
            int error = 0;
            opus.reset (op_open_callbacks (input, &callbacks, nullptr, 0, &error));

            if (opus == nullptr || ! op_seekable (opus.get()))
                return;

            auto* head = op_head (opus.get(), 0);
            auto total = op_pcm_total (opus.get(), -1);

            if (head == nullptr || head->channel_count < 1 || head->channel_count > 8 || total <= 0)
                return;

            numChannels = (unsigned int) head->channel_count;
            lengthInSamples = total;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            sampleRate = 48000.0;
            decoded.allocate ((size_t) maxPacketSamples * 8, true);
        }

        bool readSamples (int* const* destChannels,
                          int numDestChannels,
                          int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile,
                          int numSamples) override
        {
            int holes = 0;

            while (numSamples > 0)
            {
                auto bufferedStart = decodedUpTo - buffered;

                if (startSampleInFile >= bufferedStart && startSampleInFile < decodedUpTo)
                {
                    auto offset = (int) (startSampleInFile - bufferedStart);
                    auto count = juce::jmin (numSamples, buffered - offset);
                    copyOut (destChannels, numDestChannels, startOffsetInDestBuffer, offset, count);
                    startOffsetInDestBuffer += count;
                    startSampleInFile += count;
                    numSamples -= count;
                    continue;
                }

                if (decodedUpTo < 0 || startSampleInFile < bufferedStart || startSampleInFile > decodedUpTo + maxDecodeAhead)
                {
                    // The decoder needs more run-up than the library gives it to settle on
                    // exactly the samples a read from the start gives.
                    auto target = juce::jmax ((juce::int64) 0, startSampleInFile - seekPreRoll);
                    buffered = 0;

                    if (op_pcm_seek (opus.get(), target) != 0)
                    {
                        decodedUpTo = -1;
                        break;
                    }

                    decodedUpTo = target;
                }

                int link = 0;
                auto got = op_read_float (opus.get(), decoded.get(), maxPacketSamples * 8, &link);

                if (got == OP_HOLE && ++holes < 64)
                    continue;

                if (got <= 0)
                    break;

                buffered = got;
                bufferedChannels = op_channel_count (opus.get(), link);
                decodedUpTo += got;
            }

            clear (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
            return true;
        }

        bool isOpen() const noexcept { return lengthInSamples > 0; }

    private:
        void copyOut (int* const* destChannels, int numDestChannels, int destOffset, int sourceOffset, int count) const
        {
            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                auto* dest = reinterpret_cast<float*> (destChannels[ch]);

                if (dest == nullptr)
                    continue;

                dest += destOffset;

                if (ch < bufferedChannels)
                {
                    auto* source = decoded.get() + sourceOffset * bufferedChannels + ch;

                    for (int i = 0; i < count; ++i)
                        dest[i] = source[i * bufferedChannels];
                }
                else
                {
                    juce::FloatVectorOperations::clear (dest, count);
                }
            }
        }

        static void clear (int* const* destChannels, int numDestChannels, int offset, int numSamples)
        {
            if (numSamples <= 0)
                return;

            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destChannels[ch] != nullptr)
                    juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[ch]) + offset, numSamples);
        }

        static constexpr int maxPacketSamples = 5760; // 120 ms at 48 kHz, the longest Opus packet
        static constexpr juce::int64 seekPreRoll = 28800;
        static constexpr juce::int64 maxDecodeAhead = 48000; // closer than this, decoding beats seeking

        std::unique_ptr<OggOpusFile, OpusFileDeleter> opus;
        juce::HeapBlock<float> decoded; // the last packet, interleaved
        int buffered = 0, bufferedChannels = 0;
        juce::int64 decodedUpTo = 0; // the decoder's position, just after the buffered samples

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpusReader)
    };
} // namespace

OpusAudioFormat::OpusAudioFormat()
    : juce::AudioFormat (formatName, ".opus")
{
}

OpusAudioFormat::~OpusAudioFormat() = default;

juce::Array<int> OpusAudioFormat::getPossibleSampleRates() { return { 48000 }; }
juce::Array<int> OpusAudioFormat::getPossibleBitDepths() { return { 32 }; }
bool OpusAudioFormat::canDoStereo() { return true; }
bool OpusAudioFormat::canDoMono() { return true; }
bool OpusAudioFormat::isCompressed() { return true; }

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<OpusReader> (sourceStream);

    if (reader->isOpen())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

juce::AudioFormatWriter* OpusAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int)
{
    return nullptr;
}
} // namespace ovrinplayer
