#pragma once

#include <juce_core/juce_core.h>

#include <vector>

struct fftwf_plan_s;

namespace ovrinplayer
{
/** The forward transform of a real signal of 2^order samples, on the system FFTW.

    The input and the output are buffers of their own, aligned for the library's vector code, so
    that the transform runs out of place without copies. The plan of each size is made once per
    process and shared, under one lock, as the library's planner may not run on two threads at
    once; perform() takes no lock and may run beside other transforms.
*/
class RealFft
{
public:
    /** Order 1 to 20. */
    explicit RealFft (int order);
    ~RealFft();

    int getSize() const noexcept { return size; }

    /** getSize() samples to transform; perform() leaves them as they are. */
    float* getInput() noexcept { return input; }

    /** getSize() / 2 + 1 bins from 0 Hz to the Nyquist frequency, each a real and an imaginary part. */
    const float* getOutput() const noexcept { return output; }

    void perform() noexcept;

private:
    int size = 0;
    fftwf_plan_s* plan = nullptr;
    // One plain block for both buffers, each aligned inside it: aligned allocations of their own
    // leave small free pieces behind that long-lived data settles in, and a worker that measures
    // thousands of tracks beside its growing results would fragment its heap.
    std::vector<float> storage;
    float* input = nullptr;
    float* output = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealFft)
};
} // namespace ovrinplayer
