/*
 * Decodes FLAC by letting libFLAC pull bytes through callbacks and push decoded frames back, with
 * the FlacReader as their client pointer. During construction the metadata pass reaches useInfo,
 * which sets the audio format and sizes the reservoir; without it the reader does not count as
 * open. Later readSamples copies from the reservoir and, when a position is missing, has the
 * decoder produce another frame, which arrives in useFrame. The reservoir and bufferedRange
 * describe the same frame and must change together: fill sets the start of the range before
 * decoding, and useFrame sets its length.
 */
#include "decoding/FlacAudioFormat.h"

#include <FLAC/stream_decoder.h>

namespace ovrinplayer
{
namespace
{
    // libFLAC calls back into this object by its address, so it must stay where it is while the
    // decoder lives.
    class FlacReader : public juce::AudioFormatReader
    {
    public:
        explicit FlacReader (juce::InputStream* in)
            : juce::AudioFormatReader (in, FlacAudioFormat::formatName)
        {
            lengthInSamples = 0;

            // Returning early leaves sampleRate at 0, which is how isOpen reports the failure.
            if (decoder == nullptr
                || FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback, eofCallback, writeCallback, metadataCallback, errorCallback, this)
                       != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                return;

            FLAC__stream_decoder_process_until_end_of_metadata (decoder);

            // Without a length in the stream's description it is counted, frame by frame.
            if (sampleRate > 0 && lengthInSamples == 0)
            {
                // While this is set useFrame only adds up block sizes: three frames of 4096 give
                // 12288.
                countingLength = true;
                FLAC__stream_decoder_process_until_end_of_stream (decoder);
                countingLength = false;
                // After the reset the metadata is read again, and useInfo puts the length back to
                // the 0 that the stream states, so the count is kept aside and restored.
                const auto counted = lengthInSamples;
                FLAC__stream_decoder_reset (decoder);
                FLAC__stream_decoder_process_until_end_of_metadata (decoder);
                lengthInSamples = counted;
            }
        }

        // Runs before the base class deletes the input stream, so the decoder that reads from it
        // goes first.
        ~FlacReader() override
        {
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }

        bool isOpen() const noexcept { return sampleRate > 0 && numChannels > 0; }

        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override
        {
            if (! isOpen())
                return false;

            const auto fromReservoir = [&] (juce::Range<juce::int64> range) {
                // The same sample has two offsets: if the held frame starts at 4096 and the range
                // at 5000, first is 904, while at counts from the start of the request.
                const auto first = (int) (range.getStart() - bufferedRange.getStart());
                const auto at = startOffsetInDestBuffer + (int) (range.getStart() - startSampleInFile);

                for (int ch = juce::jmin (numDestChannels, reservoir.getNumChannels()); --ch >= 0;)
                    if (destSamples[ch] != nullptr)
                        std::memcpy (destSamples[ch] + at, reservoir.getReadPointer (ch) + first, (size_t) range.getLength() * sizeof (int));
            };

            const auto fill = [&] (juce::int64 start) {
                if (start >= lengthInSamples)
                {
                    // An empty range ends the buffered read and leaves the rest of the request to
                    // be silenced below.
                    bufferedRange = juce::Range<juce::int64>::emptyRange (start);
                    return;
                }

                // Near what is held the next frame follows; elsewhere the decoder seeks.
                if (start < bufferedRange.getStart() || juce::jmax (bufferedRange.getEnd(), bufferedRange.getStart() + 511) < start)
                {
                    // Rounds down to a multiple of 512, so 5000 becomes 4608. As 4608 + 511 =
                    // 5119, a further call for 5000 still counts as near and decodes onward
                    // instead of seeking again. The start must be set before the seek, because
                    // useFrame changes only the length.
                    bufferedRange = juce::Range<juce::int64>::emptyRange (start & ~(juce::int64) 511);

                    if (! FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) bufferedRange.getStart()))
                        FLAC__stream_decoder_flush (decoder);

                    return;
                }

                bufferedRange = juce::Range<juce::int64>::emptyRange (bufferedRange.getEnd());
                FLAC__stream_decoder_process_single (decoder);
            };

            const auto unread = juce::Reservoir::doBufferedRead (
                juce::Range<juce::int64> (startSampleInFile, startSampleInFile + numSamples),
                [this] { return bufferedRange; },
                fromReservoir,
                fill);

            // Whatever lies past the end or could not be decoded becomes silence, and the read
            // still reports success.
            if (! unread.isEmpty())
                for (int ch = numDestChannels; --ch >= 0;)
                    if (destSamples[ch] != nullptr)
                        juce::zeromem (destSamples[ch] + startOffsetInDestBuffer + (unread.getStart() - startSampleInFile), (size_t) unread.getLength() * sizeof (int));

            return true;
        }

    private:
        void useInfo (const FLAC__StreamMetadata_StreamInfo& info)
        {
            sampleRate = info.sample_rate;
            bitsPerSample = info.bits_per_sample;
            lengthInSamples = (juce::int64) info.total_samples;
            numChannels = info.channels;
            // Room for twice the largest block the stream announces; useFrame grows it for a
            // larger one. The float type is only storage: the samples are kept as ints in the same
            // 32 bits.
            reservoir.setSize ((int) numChannels, 2 * (int) info.max_blocksize, false, false, true);
        }

        void useFrame (const FLAC__Frame& frame, const FLAC__int32* const* buffer)
        {
            const auto numSamples = (int) frame.header.blocksize;

            if (countingLength)
            {
                lengthInSamples += numSamples;
                return;
            }

            if (numSamples > reservoir.getNumSamples())
                reservoir.setSize ((int) numChannels, numSamples, false, false, true);

            // The library sets as many channel pointers as the frame has, of its own sample size.
            const auto matches = frame.header.channels == numChannels && frame.header.bits_per_sample == bitsPerSample;
            // Integer samples from a JUCE reader fill the top of 32 bits: 16-bit audio shifts by
            // 16, so 1 becomes 65536. The shift below is done as unsigned because the sample may
            // be negative.
            const auto shift = 32 - (int) bitsPerSample;

            for (int ch = 0; ch < (int) numChannels; ++ch)
            {
                auto* dest = reinterpret_cast<int*> (reservoir.getWritePointer (ch));
                const auto* src = matches ? buffer[ch] : nullptr;

                if (src == nullptr)
                    std::fill (dest, dest + numSamples, 0);
                else
                    for (int i = 0; i < numSamples; ++i)
                        dest[i] = (int) ((juce::uint32) src[i] << shift);
            }

            bufferedRange.setLength (numSamples);
        }

        static FlacReader& of (void* client) { return *static_cast<FlacReader*> (client); }

        static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
        {
            // The stream's read takes an int, so a request is capped at 2^30 bytes. A negative
            // result becomes 0 and is reported as the end of the stream.
            const auto n = of (client).input->read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 30));
            *bytes = (size_t) juce::jmax (0, n);
            return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        }

        static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
        {
            return of (client).input->setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }

        static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
        {
            *offset = (FLAC__uint64) of (client).input->getPosition();
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        }

        // A JUCE stream may give an unknown length as -1, which would be enormous as an unsigned
        // number; it becomes 0.
        static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
        {
            *length = (FLAC__uint64) juce::jmax ((juce::int64) 0, of (client).input->getTotalLength());
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        }

        static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* client)
        {
            return of (client).input->isExhausted();
        }

        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client)
        {
            of (client).useFrame (*frame, buffer);
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
        {
            if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
                of (client).useInfo (metadata->data.stream_info);
        }

        // libFLAC will not start without an error callback. Doing nothing here lets decoding carry
        // on after a damaged frame.
        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

        FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
        juce::AudioBuffer<float> reservoir;
        juce::Range<juce::int64> bufferedRange;
        bool countingLength = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlacReader)
    };
} // namespace

FlacAudioFormat::FlacAudioFormat()
    : juce::AudioFormat (formatName, ".flac")
{
}

FlacAudioFormat::~FlacAudioFormat() = default;

juce::Array<int> FlacAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000 };
}

juce::Array<int> FlacAudioFormat::getPossibleBitDepths()
{
    return { 16, 24 };
}

bool FlacAudioFormat::canDoStereo()
{
    return true;
}

bool FlacAudioFormat::canDoMono()
{
    return true;
}

bool FlacAudioFormat::isCompressed()
{
    return true;
}

// The reader owns the stream once built and deletes it along with itself. When opening fails and
// the caller keeps the stream, the pointer is cleared before the reader is destroyed.
juce::AudioFormatReader* FlacAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<FlacReader> (sourceStream);

    if (reader->isOpen())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

// Writing is not offered: every call gives null and leaves the output stream untouched.
juce::AudioFormatWriter* FlacAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int)
{
    return nullptr;
}
} // namespace ovrinplayer
