#include "AnalysisCache.h"

namespace ovrinplayer
{
AnalysisCache::AnalysisCache (const juce::File& file, Clock clockToUse)
    : cacheFile (file)
    , clock (clockToUse ? std::move (clockToUse) : Clock ([] { return juce::Time::getMillisecondCounter(); }))
{
}

juce::String AnalysisCache::makeKey (const juce::String& path, juce::int64 size, juce::int64 modified)
{
    return path + "\n" + juce::String (size) + "\n" + juce::String (modified);
}

juce::String AnalysisCache::makeKey (const juce::File& file)
{
    return makeKey (file.getFullPathName(), file.getSize(), file.getLastModificationTime().toMilliseconds());
}

void AnalysisCache::loadCache()
{
    cacheLoaded = true;
}

bool AnalysisCache::findInCache (const juce::String&, AnalysisResult&)
{
    return false;
}

void AnalysisCache::storeInCache (const juce::String&, const AnalysisResult&)
{
}

void AnalysisCache::saveCache()
{
    lastSaveTime = clock();
}

void AnalysisCache::saveIfDue()
{
}
} // namespace ovrinplayer
