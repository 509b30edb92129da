#include "RealFft.h"

#include <fftw3.h>

#include <cstdint>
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

RealFft::RealFft (int order)
    : size (1 << juce::jlimit (1, 20, order))
{
    // 64-byte boundaries for both, as the widest vectors the library may use ask.
    constexpr size_t alignment = 64 / sizeof (float);
    const auto inputSpace = ((size_t) size + alignment - 1) / alignment * alignment;
    storage.assign (inputSpace + (size_t) size + 2 + alignment, 0.0f);
    const auto misalignment = (reinterpret_cast<std::uintptr_t> (storage.data()) / sizeof (float)) % alignment;
    input = storage.data() + (misalignment == 0 ? 0 : alignment - misalignment);
    output = input + inputSpace;

    auto& shared = plans();
    const std::scoped_lock hold (shared.lock);
    auto& found = shared.bySize[size];

    // Planned on this instance's buffers: every instance aligns its buffers alike, which is all
    // that running the plan on another instance's buffers asks for.
    if (found == nullptr)
        found = fftwf_plan_dft_r2c_1d (size, input, reinterpret_cast<fftwf_complex*> (output), FFTW_ESTIMATE);

    plan = found;
    jassert (plan != nullptr);
}

RealFft::~RealFft() = default;

void RealFft::perform() noexcept
{
    fftwf_execute_dft_r2c (plan, input, reinterpret_cast<fftwf_complex*> (output));
}
} // namespace ovrinplayer
