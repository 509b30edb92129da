/*
 * Decodes Ogg Opus from a JUCE input stream through libopusfile and hands it out as 48 kHz float
 * samples. The reader's constructor sets lengthInSamples once the stream has passed its checks,
 * and createReaderFor asks isOpen, which tests just that. readSamples serves what it can from one
 * buffered packet, seeks when the wanted sample lies behind or far ahead, and otherwise decodes
 * the next packet, for which libopusfile calls back into decodePacket. The buffer and the position
 * carry over from call to call without a lock, so calls on one reader must not overlap.
 */
#include "decoding/OpusAudioFormat.h"

#include <opusfile.h>

namespace ovrinplayer
{
namespace
{
    struct OpusFileDeleter
    {
        // No close callback is registered, so this frees the decoder and leaves the stream to the
        // base class, whose destructor deletes it after this member is gone.
        void operator() (OggOpusFile* f) const noexcept { op_free (f); }
    };

    int readCallback (void* stream, unsigned char* dest, int numBytes)
    {
        return static_cast<juce::InputStream*> (stream)->read (dest, numBytes);
    }

    // Answers as fseek does, 0 for success and -1 for failure. An offset of -100 from the end of a
    // 1000-byte stream sets position 900.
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

        // A stream that doesn't know its length reports a negative one, and an offset from there
        // would mean nothing.
        if (base < 0)
            return -1;

        auto target = base + (juce::int64) offset;
        return target >= 0 && in->setPosition (target) ? 0 : -1;
    }

    opus_int64 tellCallback (void* stream)
    {
        return static_cast<juce::InputStream*> (stream)->getPosition();
    }

    // A link of one stream whose channels come out as they are coded, so that the multistream
    // decoder's one inner decoder gives exactly what the multistream decoder would.
    bool isPlainLink (const OpusHead* head) noexcept
    {
        if (head == nullptr || head->stream_count != 1)
            return false;

        // Mono has to be one uncoupled stream, played as it is.
        if (head->channel_count == 1)
            return head->coupled_count == 0 && head->mapping[0] == 0;

        // Stereo has to be one coupled pair in left, right order. A mapping of 1, 0 swaps the
        // channels, which the inner decoder would not do, so it fails here.
        return head->channel_count == 2 && head->coupled_count == 1 && head->mapping[0] == 0 && head->mapping[1] == 1;
    }

    class OpusReader : public juce::AudioFormatReader
    {
    public:
        explicit OpusReader (juce::InputStream* in)
            : juce::AudioFormatReader (in, OpusAudioFormat::formatName)
        {
            // Each early return leaves lengthInSamples at zero, which isOpen reports as failure.
            if (input == nullptr || input->getTotalLength() <= 0)
                return;

            OpusFileCallbacks callbacks { readCallback, seekCallback, tellCallback, nullptr };
            int error = 0;
            opus.reset (op_open_callbacks (input, &callbacks, nullptr, 0, &error));

            // Both the total length and op_pcm_seek need a seekable source.
            if (opus == nullptr || ! op_seekable (opus.get()))
                return;

            // The head is that of the first link, while -1 asks for the length of all links
            // together.
            auto* head = op_head (opus.get(), 0);
            auto total = op_pcm_total (opus.get(), -1);

            if (head == nullptr || head->channel_count < 1 || head->channel_count > 8 || total <= 0)
                return;

            // The callback gets this object's address, which stays good because the reader can be
            // neither copied nor moved.
            op_set_decode_callback (opus.get(), decodePacket, this);

            numChannels = (unsigned int) head->channel_count;
            lengthInSamples = total;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            sampleRate = 48000.0;
            // Room for the longest packet in eight channels, 5760 * 8 = 46080 floats, which is
            // also the capacity given to op_read_float.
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

                // With decodedUpTo at 2880 and 960 samples buffered, the buffer covers 1920 to
                // 2879. A read of 500 from 2500 copies 380 from offset 580, then goes round again
                // at 2880 for the other 120.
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
                    // Emptied before the seek, so that samples from the old place can't pass for
                    // samples at the new one.
                    buffered = 0;

                    if (op_pcm_seek (opus.get(), target) != 0)
                    {
                        // The position is unknown now; -1 makes the next read seek again.
                        decodedUpTo = -1;
                        break;
                    }

                    decodedUpTo = target;
                }

                int link = 0;
                auto got = op_read_float (opus.get(), decoded.get(), maxPacketSamples * 8, &link);

                // A hole is missing data, and the next call carries on behind it. The first 63 in
                // one read are passed over; the 64th, being negative, ends the loop below.
                if (got == OP_HOLE && ++holes < 64)
                    continue;

                // The end of the file or an error: what is left of the request becomes silence,
                // and the read still succeeds.
                if (got <= 0)
                    break;

                buffered = got;
                // Links of a chained file may differ in channels, so the count is kept with the
                // samples it describes.
                bufferedChannels = op_channel_count (opus.get(), link);
                decodedUpTo += got;
            }

            clear (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
            return true;
        }

        bool isOpen() const noexcept { return lengthInSamples > 0; }

    private:
        // The multistream decoder asks the library for its layout on every packet, and this
        // library's build probes the processor each time it does, which costs a trap per probe
        // under a hypervisor. A single-stream link is decoded through the inner decoder instead:
        // the same state, reset and gain as the library keeps, and the same samples.
        static int decodePacket (void* context, OpusMSDecoder* decoder, void* pcm, const ogg_packet* packet, int numSamples, int numChannels, int format, int link)
        {
            auto& self = *static_cast<OpusReader*> (context);

            if (format != OP_DEC_FORMAT_FLOAT)
                return OP_DEC_USE_DEFAULT;

            // The inner decoder is looked up when the decoder or the link changes, not for each
            // packet. The pointer alone would not do, as a new decoder can be given a freed one's
            // address.
            if (decoder != self.innerOwner || link != self.innerLink)
            {
                self.innerOwner = decoder;
                self.innerLink = link;
                // Cleared first, so that a link that fails a test below stays with the library's
                // own decoding until the next change.
                self.inner = nullptr;
                auto* head = op_head (self.opus.get(), link);

                if (isPlainLink (head) && head->channel_count == numChannels)
                {
                    OpusDecoder* found = nullptr;

                    // The state still belongs to the multistream decoder and must not be destroyed
                    // here.
                    if (opus_multistream_decoder_ctl (decoder, OPUS_MULTISTREAM_GET_DECODER_STATE (0, &found)) == OPUS_OK)
                        self.inner = found;
                }
            }

            if (self.inner == nullptr)
                return OP_DEC_USE_DEFAULT;

            const auto got = opus_decode_float (self.inner, packet->packet, (opus_int32) packet->bytes, static_cast<float*> (pcm), numSamples, 0);

            if (got < 0)
                return got;

            // Zero tells the library that pcm is filled. A shorter result would leave its tail
            // unwritten, so it counts as a bad packet.
            return got == numSamples ? 0 : OP_EBADPACKET;
        }

        void copyOut (int* const* destChannels, int numDestChannels, int destOffset, int sourceOffset, int count) const
        {
            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                // JUCE passes int pointers even for float data; usesFloatingPointData says what
                // they hold.
                auto* dest = reinterpret_cast<float*> (destChannels[ch]);

                if (dest == nullptr)
                    continue;

                dest += destOffset;

                if (ch < bufferedChannels)
                {
                    // Samples are interleaved: with two channels and offset 10, channel 1 starts
                    // at float 21 and goes on in steps of two.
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
        // After a seek the wanted sample lies up to this far ahead, so keep it within
        // maxDecodeAhead. Well above that, the loop in readSamples would seek again on each turn
        // and not end.
        static constexpr juce::int64 seekPreRoll = 28800;
        static constexpr juce::int64 maxDecodeAhead = 48000; // closer than this, decoding beats seeking

        std::unique_ptr<OggOpusFile, OpusFileDeleter> opus;
        OpusMSDecoder* innerOwner = nullptr;
        OpusDecoder* inner = nullptr;
        int innerLink = -1;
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

    // The reader's destructor deletes its input, so letting go of it here leaves the stream with
    // the caller.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

juce::AudioFormatWriter* OpusAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int)
{
    return nullptr;
}
} // namespace ovrinplayer
