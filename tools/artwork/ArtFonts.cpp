/*
 * Hands out fonts read from a folder, loading each file on its first request and keeping the
 * typeface in one store shared by all callers under its lock.
 */
#include "ArtFonts.h"

#include <map>
#include <mutex>

namespace ovrinplayer::artwork
{
namespace
{
    struct FontStore
    {
        std::mutex lock;
        juce::File folder;
        std::map<juce::String, juce::Typeface::Ptr> typefaces;
    };

    FontStore& store()
    {
        static FontStore s;
        return s;
    }
} // namespace

void setArtFontFolder (const juce::File& folder)
{
    auto& s = store();
    const std::lock_guard<std::mutex> guard (s.lock);
    s.folder = folder;
    // Entries are keyed by file name alone, so those from the previous folder must go.
    s.typefaces.clear();
}

juce::Font artFont (const juce::String& fileName, float height)
{
    auto& s = store();
    const std::lock_guard<std::mutex> guard (s.lock);

    auto found = s.typefaces.find (fileName);

    if (found == s.typefaces.end())
    {
        juce::MemoryBlock data;
        juce::Typeface::Ptr typeface;

        if (s.folder.getChildFile (fileName).loadFileAsData (data) && data.getSize() > 0)
            typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());

        // A failed load is stored as null too, so the file is not tried again until the folder is
        // set anew.
        found = s.typefaces.emplace (fileName, typeface).first;
    }

    if (found->second == nullptr)
        return juce::Font (height);

    return juce::Font (found->second).withHeight (height);
}
} // namespace ovrinplayer::artwork
