#include "TempoKeyDetector.h"

#include <cmath>

namespace ovrinplayer
{
TempoKeyDetector::TempoKeyDetector() = default;

void TempoKeyDetector::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate >= 4000.0 && newSampleRate <= 1000000.0 ? newSampleRate : 0.0;
}

void TempoKeyDetector::process (const float*, int) noexcept
{
}

float TempoKeyDetector::tempo() const
{
    return 0.0f;
}

int TempoKeyDetector::key() const
{
    return -1;
}
} // namespace ovrinplayer
