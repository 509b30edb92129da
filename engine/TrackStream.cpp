/*
 * Turns a decoder's audio into stereo floats at the device rate, a chunk at a time. A read works
 * out how much source its filter will reach, pulls what is missing through the buffering reader,
 * downmixes and sanitises it into two history buffers, and interpolates the output from those. The
 * fractional source position, the source index of the first history sample and the history count
 * tie these steps together and must change in step. Preparing sizes the buffers and designs the
 * filter, so it comes before any read, and it ends in a seek that empties the history.
 */
#include "TrackStream.h"

#include "dsp/StereoDownmix.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
    #include <immintrin.h>
#endif

namespace ovrinplayer
{
namespace
{
    /** One chunk of the resampler's work: the table with its row differences, both histories and
        where the chunk starts. The kernels below are vector code for x86-64, with AVX2 and FMA
        where the processor has them, chosen once at start-up.
    */
    struct ResampleChunk
    {
        const float* table;
        const float* deltas;
        const float* h0;
        const float* h1;
        int taps, halfTaps;
        double ratio, position;
        // Source sample index held at h0[0] and h1[0]. It can be negative near the start of a
        // track, where the filter reaches back before sample 0.
        juce::int64 readPosition;
        float* left;
        float* right;
        int n;
    };

    using ChunkKernel = void (*) (const ResampleChunk&) noexcept;

    /** One output sample of each side: the taps of a phase, interpolated towards the next phase
        by e, applied to both histories.
    */
    void filterPairScalar (const float* row, const float* delta, float e, const float* x0, const float* x1, int taps, float& outLeft, float& outRight) noexcept
    {
        // Also finishes the taps left over by the vector versions; with taps at 0 the loop is
        // skipped and both sums stay 0.
        float l = 0.0f, r = 0.0f;

        for (int k = 0; k < taps; ++k)
        {
            const auto c = row[k] + delta[k] * e;
            l += c * x0[k];
            r += c * x1[k];
        }

        outLeft = l;
        outRight = r;
    }

#if defined(__x86_64__) && defined(__GNUC__)
    inline __attribute__ ((always_inline)) void filterPairSse (const float* row, const float* delta, float e, const float* x0, const float* x1, int taps, float& outLeft, float& outRight) noexcept
    {
        const auto ev = _mm_set1_ps (e);
        auto l0 = _mm_setzero_ps(), l1 = _mm_setzero_ps(), r0 = _mm_setzero_ps(), r1 = _mm_setzero_ps();
        int k = 0;

        // Unaligned loads are required: the history pointer moves by single samples from one
        // output to the next.
        for (; k + 8 <= taps; k += 8)
        {
            const auto c0 = _mm_add_ps (_mm_loadu_ps (row + k), _mm_mul_ps (_mm_loadu_ps (delta + k), ev));
            const auto c1 = _mm_add_ps (_mm_loadu_ps (row + k + 4), _mm_mul_ps (_mm_loadu_ps (delta + k + 4), ev));
            l0 = _mm_add_ps (l0, _mm_mul_ps (c0, _mm_loadu_ps (x0 + k)));
            l1 = _mm_add_ps (l1, _mm_mul_ps (c1, _mm_loadu_ps (x0 + k + 4)));
            r0 = _mm_add_ps (r0, _mm_mul_ps (c0, _mm_loadu_ps (x1 + k)));
            r1 = _mm_add_ps (r1, _mm_mul_ps (c1, _mm_loadu_ps (x1 + k + 4)));
        }

        alignas (16) float l[4], r[4];
        _mm_store_ps (l, _mm_add_ps (l0, l1));
        _mm_store_ps (r, _mm_add_ps (r0, r1));
        float tailLeft = 0.0f, tailRight = 0.0f;
        filterPairScalar (row + k, delta + k, e, x0 + k, x1 + k, taps - k, tailLeft, tailRight);
        outLeft = ((l[0] + l[2]) + (l[1] + l[3])) + tailLeft;
        outRight = ((r[0] + r[2]) + (r[1] + r[3])) + tailRight;
    }

    // The target attribute lets this use AVX2 and FMA whatever the rest of the file is built for,
    // so it may only be inlined into a function with the same target and run after the processor
    // check.
    inline __attribute__ ((always_inline, target ("avx2,fma"))) void filterPairAvx2 (const float* row, const float* delta, float e, const float* x0, const float* x1, int taps, float& outLeft, float& outRight) noexcept
    {
        // Two accumulators a side, so that consecutive multiply-adds do not wait for each other.
        const auto ev = _mm256_set1_ps (e);
        auto l0 = _mm256_setzero_ps(), l1 = _mm256_setzero_ps(), r0 = _mm256_setzero_ps(), r1 = _mm256_setzero_ps();
        int k = 0;

        for (; k + 16 <= taps; k += 16)
        {
            const auto c0 = _mm256_fmadd_ps (_mm256_loadu_ps (delta + k), ev, _mm256_loadu_ps (row + k));
            const auto c1 = _mm256_fmadd_ps (_mm256_loadu_ps (delta + k + 8), ev, _mm256_loadu_ps (row + k + 8));
            l0 = _mm256_fmadd_ps (c0, _mm256_loadu_ps (x0 + k), l0);
            r0 = _mm256_fmadd_ps (c0, _mm256_loadu_ps (x1 + k), r0);
            l1 = _mm256_fmadd_ps (c1, _mm256_loadu_ps (x0 + k + 8), l1);
            r1 = _mm256_fmadd_ps (c1, _mm256_loadu_ps (x1 + k + 8), r1);
        }

        for (; k + 8 <= taps; k += 8)
        {
            const auto c0 = _mm256_fmadd_ps (_mm256_loadu_ps (delta + k), ev, _mm256_loadu_ps (row + k));
            l0 = _mm256_fmadd_ps (c0, _mm256_loadu_ps (x0 + k), l0);
            r0 = _mm256_fmadd_ps (c0, _mm256_loadu_ps (x1 + k), r0);
        }

        // Both sides' partial sums folded together: left in lane 0, right in lane 1.
        const auto l = _mm256_add_ps (l0, l1), r = _mm256_add_ps (r0, r1);
        const auto l4 = _mm_add_ps (_mm256_castps256_ps128 (l), _mm256_extractf128_ps (l, 1));
        const auto r4 = _mm_add_ps (_mm256_castps256_ps128 (r), _mm256_extractf128_ps (r, 1));
        // The first horizontal add gives two partial sums of the left followed by two of the
        // right; the second leaves left, right, left, right.
        const auto pairs = _mm_hadd_ps (l4, r4);
        const auto sums = _mm_hadd_ps (pairs, pairs);
        float tailLeft = 0.0f, tailRight = 0.0f;

        if (k < taps)
            filterPairScalar (row + k, delta + k, e, x0 + k, x1 + k, taps - k, tailLeft, tailRight);

        outLeft = _mm_cvtss_f32 (sums) + tailLeft;
        outRight = _mm_cvtss_f32 (_mm_shuffle_ps (sums, sums, 1)) + tailRight;
    }

    /** Where output sample j of a chunk falls: the table row, the fraction towards the next row
        and the first history sample under the filter. t is never negative, so truncation is the floor.
    */
    inline __attribute__ ((always_inline)) void locate (const ResampleChunk& a, int j, int& row, float& e, int& first) noexcept
    {
        // Computed from j each time, so rounding errors do not build up over a chunk. With ratio
        // 0.91875 (44100 to 48000), position 100 and j = 2, t is 101.8375: whole is 101, phase
        // 214.4, row 214 and e 0.4.
        const auto t = j * a.ratio + a.position;
        const auto whole = (juce::int64) t;
        const auto phase = (t - (double) whole) * 256.0;
        row = std::min ((int) phase, 255);
        e = (float) (phase - row);
        // The filter covers whole - halfTaps + 1 to whole + halfTaps. With whole 101, halfTaps 16
        // and readPosition 85, first is 1, which is source sample 86.
        first = (int) (whole - a.readPosition - a.halfTaps + 1);
    }

    void resampleSse (const ResampleChunk& a) noexcept
    {
        for (int j = 0; j < a.n; ++j)
        {
            int row, first;
            float e;
            locate (a, j, row, e, first);
            const auto offset = (size_t) row * (size_t) a.taps;
            filterPairSse (a.table + offset, a.deltas + offset, e, a.h0 + first, a.h1 + first, a.taps, a.left[j], a.right[j]);
        }
    }

    __attribute__ ((target ("avx2,fma"))) void resampleAvx2 (const ResampleChunk& a) noexcept
    {
        for (int j = 0; j < a.n; ++j)
        {
            int row, first;
            float e;
            locate (a, j, row, e, first);
            const auto offset = (size_t) row * (size_t) a.taps;
            filterPairAvx2 (a.table + offset, a.deltas + offset, e, a.h0 + first, a.h1 + first, a.taps, a.left[j], a.right[j]);
        }
    }

    ChunkKernel chooseKernel() noexcept
    {
        // This runs during static initialisation, possibly before the compiler's runtime has
        // filled in its processor data, so that is done explicitly before the queries.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") ? resampleAvx2 : resampleSse;
    }
#else
    void resampleScalar (const ResampleChunk& a) noexcept
    {
        for (int j = 0; j < a.n; ++j)
        {
            const auto t = j * a.ratio + a.position;
            const auto whole = (juce::int64) t;
            const auto phase = (t - (double) whole) * 256.0;
            const auto row = std::min ((int) phase, 255);
            const auto e = (float) (phase - row);
            const auto first = (int) (whole - a.readPosition - a.halfTaps + 1);
            const auto offset = (size_t) row * (size_t) a.taps;
            filterPairScalar (a.table + offset, a.deltas + offset, e, a.h0 + first, a.h1 + first, a.taps, a.left[j], a.right[j]);
        }
    }

    ChunkKernel chooseKernel() noexcept
    {
        return resampleScalar;
    }
#endif

    // Filled in during static initialisation, so no stream may be read from another source file's
    // static initialiser, where this could still be null.
    const ChunkKernel resampleChunk = chooseKernel();

} // namespace

// Takes over the decoder and can block for up to two seconds while the first samples are fetched,
// so it must not run on the audio thread.
TrackStream::TrackStream (std::unique_ptr<juce::AudioFormatReader> decoder,
                          juce::TimeSliceThread& readAheadThread,
                          double startSeconds,
                          double initialDeviceRate)
{
    jassert (decoder != nullptr);

    // The decoder's properties are copied now because its ownership passes to the buffering reader
    // below. The fallback rate keeps the later ratio above zero.
    sampleRate = decoder->sampleRate > 0.0 ? decoder->sampleRate : 48000.0;
    length = std::max ((juce::int64) 0, decoder->lengthInSamples);
    isOggVorbis = usesVorbisChannelOrder (decoder->getFormatName());
    numChannels = (int) decoder->numChannels;

    // Four seconds, at most two million samples. The framework's reader keeps 1 + size / 32768
    // blocks of 32768 samples from the one being read on, and with one alone it never fetches the
    // next while a read straddles into it: at the lowest rates it gets three.
    constexpr int readAheadBlock = 32768;
    // At 8000 Hz this gives the minimum of 65536 samples, at 44100 Hz 176400, and above 500 kHz
    // the two million cap.
    const auto bufferSize = std::max (2 * readAheadBlock, (int) std::min (2000000.0, 4.0 * sampleRate));
    reader = std::make_unique<juce::BufferingAudioReader> (decoder.release(), readAheadThread, bufferSize);

    auto start = std::isfinite (startSeconds) ? startSeconds * sampleRate : 0.0;
    // Has to be set before prepare, which finishes by seeking to it. A start beyond the end lands
    // on length, and a negative one on 0.
    position = juce::jlimit (0.0, (double) length, start);

    prepare (initialDeviceRate);

    juce::AudioBuffer<float> prime (std::max (1, numChannels), 64);
    // Waits for the read-ahead thread to deliver at the start position, so playback does not open
    // with an underrun. The time-out then returns to 0, so that later reads fail at once instead
    // of blocking.
    reader->setReadTimeout (2000);
    reader->read (&prime, 0, 64, (juce::int64) position, true, true);
    reader->setReadTimeout (0);
}

TrackStream::~TrackStream() = default;

// Reallocates the history and difference buffers, so it must never overlap a read. The playing
// position survives a rate change, but the history does not, as the filter length may differ.
void TrackStream::prepare (double newDeviceRate)
{
    deviceRate = newDeviceRate > 0.0 && std::isfinite (newDeviceRate) ? newDeviceRate : 48000.0;
    // Eight seconds counted in output samples: 384000 at 48 kHz.
    underrunLimit = (int) (8.0 * deviceRate);

    designResampler (filter, sampleRate, deviceRate);
    ratio = sampleRate / deviceRate;

    // Enough for the filter's full span plus the source consumed by the largest chunk, with 8
    // samples to spare. It depends on filter.taps, so the filter has to be designed first.
    const auto c = filter.taps + 8 + (int) std::ceil (ratio * maxChunk);

    for (auto& h : history)
        h.assign ((size_t) c * 2, 0.0f);

    if (c != capacity || scratch.getNumChannels() != std::max (1, numChannels))
        scratch.setSize (std::max (1, numChannels), c);

    capacity = c;
    // Row differences, so that interpolating between two phases is one multiply-add per tap.
    const auto taps = (size_t) filter.taps;
    // The last row's differences read one row further on, so the table must hold phases + 1 rows.
    deltas.assign ((size_t) PolyphaseFilter::phases * taps, 0.0f);

    for (size_t i = 0; i < deltas.size(); ++i)
        deltas[i] = filter.table[i + taps] - filter.table[i];

    seek (position);
}

// Only moves the indices; no source is read here. The empty history makes the next read fetch its
// whole filter span from the new place.
void TrackStream::seek (double sourceSample) noexcept
{
    // Negative, NaN and infinite requests go to the start, even positive infinity; finite ones
    // past the end stop at length.
    auto p = (sourceSample < 0.0 || ! std::isfinite (sourceSample)) ? 0.0 : std::min ((double) length, sourceSample);

    // At equal rates a whole position keeps every phase at 0, so samples are copied and not
    // interpolated. It stays whole because each read then advances by exactly n.
    if (ratio == 1.0)
        p = std::round (p);

    position = p;
    // Puts the history's first sample under the filter's first tap. With p = 1000.25 and 32 taps
    // it is 985, so the taps span 985 to 1016; at p = 0 it is -15.
    readPosition = (juce::int64) std::floor (p) - filter.taps / 2 + 1;
    historyCount = 0;
    underrunSamples = 0;
}

void TrackStream::restartBuffering() noexcept
{
    // The sample is thrown away: the read is there to point the read-ahead thread at the new
    // position. Clamping to 0 matters because a read wholly before the start is answered with
    // silence and never reaches the buffer.
    reader->read (&scratch, 0, 1, std::max ((juce::int64) 0, readPosition), true, true);
}

// Tests by really reading the span with no time-out. It allocates a buffer for that, so it does
// not belong in the audio callback.
bool TrackStream::isBufferedAhead (double seconds)
{
    // Starts after what the history already holds. At 44100 Hz, two seconds are 88200 samples, or
    // just the remainder if fewer are left.
    const auto from = std::max ((juce::int64) 0, readPosition + historyCount);
    const auto count = std::min ((juce::int64) (seconds * sampleRate), length - from);

    if (count <= 0)
        return true;

    juce::AudioBuffer<float> probe (std::max (1, numChannels), (int) count);
    return reader->read (&probe, 0, (int) count, from, true, true);
}

// Extends the history to need samples in total. On false the history is unchanged, so the same
// request can be repeated later.
bool TrackStream::fillHistory (int need) noexcept
{
    const auto count = need - historyCount;
    jassert (count <= scratch.getNumSamples() && need <= (int) history[0].size());

    if (reader->read (&scratch, 0, count, readPosition + historyCount, true, true))
    {
        // Any successful read ends the underrun and restores the full eight-second allowance.
        underrunSamples = 0;
    }
    else if (underrunSamples < underrunLimit)
    {
        // Within the allowance the caller plays silence and tries again. Once it is used up, the
        // failed read is accepted and processing carries on below, so a source that stops
        // delivering cannot hold the position for ever.
        return false;
    }

    auto* left = history[0].data() + historyCount;
    auto* right = history[1].data() + historyCount;
    const float* channels[64] = {};
    const auto used = std::min (scratch.getNumChannels(), 64);

    for (int c = 0; c < used; ++c)
        channels[c] = scratch.getReadPointer (c);

    downmixToStereo (channels, std::min (numChannels, used), left, right, count, isOggVorbis);

    // One NaN or infinity in the history would spoil every output sample whose filter touches it,
    // so these become 0, and finite peaks are held to 4 either way: 5.2 becomes 4. The test needs
    // IEEE arithmetic and would fail under fast-math options.
    for (auto* side : { left, right })
        for (int i = 0; i < count; ++i)
        {
            // v - v is 0 exactly when v is finite; written this way the loop runs in vector registers.
            const auto v = side[i];
            side[i] = (v - v) == 0.0f ? std::min (std::max (v, -4.0f), 4.0f) : 0.0f;
        }

    historyCount = need;
    return true;
}

// Fills exactly n samples either way. False means silence was written and the position did not
// move, so playback resumes where it broke off.
bool TrackStream::read (float* left, float* right, int n) noexcept
{
    jassert (n > 0 && n <= maxChunk);
    const auto halfTaps = filter.taps / 2;
    // History length that the last output sample's filter requires. With ratio 0.91875, position
    // 100, halfTaps 16, readPosition 85 and n = 64, that sample falls at 157.88, so need is 157 +
    // 16 - 85 + 1 = 89.
    const auto need = (int) ((juce::int64) std::floor ((n - 1) * ratio + position) + halfTaps - readPosition + 1);

    if (need > historyCount && ! fillHistory (need))
    {
        // Counted in device samples, the unit of underrunLimit; fillHistory compares the two on
        // the next attempt.
        underrunSamples += n;
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        return false;
    }

    const auto taps = filter.taps;
    const auto* h0 = history[0].data();
    const auto* h1 = history[1].data();

    if (taps == 2)
    {
        // Equal rates: linear interpolation, which at whole positions copies the source exactly.
        for (int j = 0; j < n; ++j)
        {
            const auto t = j * ratio + position;
            const auto whole = (juce::int64) t;
            const auto phase = (t - (double) whole) * 256.0;
            const auto p = std::min ((int) phase, 255);
            const auto e = (float) (phase - p);
            const auto first = (int) (whole - readPosition - halfTaps + 1);
            const auto* rowA = filter.phase (p);
            const auto* rowD = deltas.data() + (size_t) p * 2;
            const auto c0 = rowA[0] + rowD[0] * e, c1 = rowA[1] + rowD[1] * e;
            left[j] = c0 * h0[first] + c1 * h0[first + 1];
            right[j] = c0 * h1[first] + c1 * h1[first + 1];
        }
    }
    else
    {
        // The values are matched to the struct's fields by order alone, so a change to either must
        // be made in both.
        resampleChunk ({ filter.table.data(), deltas.data(), h0, h1, taps, halfTaps, ratio, position, readPosition, left, right, n });
    }

    position = n * ratio + position;

    // Keeps only what the next output sample's filter can still reach. Continuing the example,
    // position becomes 158.8 and drop is 158 - 16 - 85 + 1 = 58, leaving 31 of 89 samples, the
    // first being source sample 143.
    const auto drop = (int) juce::jlimit ((juce::int64) 0,
                                          (juce::int64) historyCount,
                                          (juce::int64) std::floor (position) - halfTaps - readPosition + 1);

    if (drop > 0)
    {
        // The ranges may overlap; a forward copy is right because the data moves towards the
        // front.
        for (auto& h : history)
            std::copy (h.begin() + drop, h.begin() + historyCount, h.begin());

        historyCount -= drop;
        readPosition += drop;
    }

    return true;
}
} // namespace ovrinplayer
