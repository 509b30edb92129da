#include "RealFft.h"

#include <fftw3.h>

#include <map>
#include <mutex>

namespace ovrinplayer
{
namespace
{
    // Plans outlive every transform: they are made on first use and kept until the process ends.
    struct Plans
    {
        ~Plans()
        {
            for (auto& entry : bySize)
                fftwf_destroy_plan (entry.second);
        }

        std::mutex lock;
        std::map<int, fftwf_plan> bySize;
    };

    Plans& plans()
    {
        static Plans shared;
        return shared;
    }
} // namespace

void RealFft::Free::operator() (float* p) const noexcept
{
    fftwf_free (p);
}

RealFft::RealFft (int order)
    : size (1 << juce::jlimit (1, 20, order))
    , input (fftwf_alloc_real ((size_t) size))
    , output (fftwf_alloc_real ((size_t) size + 2))
{
    std::fill (input.get(), input.get() + size, 0.0f);
    std::fill (output.get(), output.get() + size + 2, 0.0f);

    auto& shared = plans();
    const std::scoped_lock hold (shared.lock);
    auto& found = shared.bySize[size];

    // Planned on this instance's buffers: the library's allocator aligns every buffer alike, which
    // is all that running the plan on another instance's buffers asks for.
    if (found == nullptr)
        found = fftwf_plan_dft_r2c_1d (size, input.get(), reinterpret_cast<fftwf_complex*> (output.get()), FFTW_ESTIMATE);

    plan = found;
    jassert (plan != nullptr);
}

RealFft::~RealFft() = default;

void RealFft::perform() noexcept
{
    fftwf_execute_dft_r2c (plan, input.get(), reinterpret_cast<fftwf_complex*> (output.get()));
}
} // namespace ovrinplayer
