/*
 * Walks a folder tree depth first and sorts its regular files into those whose whole path can be
 * used as text and those whose path cannot. walkFiles() fills a Walk with the callbacks and starts
 * folder() at the root, which calls itself for each subfolder. A fault found in one name is handed
 * down, so files below a badly named folder are unusable too. When stop ends the walk, a false
 * result travels up through all levels.
 */
#include "FolderWalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ovrinplayer::platform
{
// Reads one character per round: the lead byte gives the number of continuation bytes and the
// first payload bits. For C3 A9, value starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
bool isValidUtf8 (const char* text, size_t length) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    size_t i = 0;

    while (i < length)
    {
        const auto c = s[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        // least is the smallest value that needs this many bytes: C0 AF decodes to 0x2F, below
        // 0x80, and is refused as overlong.
        unsigned int value = 0, least = 0;

        if ((c & 0xe0) == 0xc0)
        {
            extra = 1;
            value = c & 0x1fu;
            least = 0x80;
        }
        else if ((c & 0xf0) == 0xe0)
        {
            extra = 2;
            value = c & 0x0fu;
            least = 0x800;
        }
        else if ((c & 0xf8) == 0xf0)
        {
            extra = 3;
            value = c & 0x07u;
            least = 0x10000;
        }
        else
        {
            return false;
        }

        if (i + extra >= length)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;

            value = (value << 6) | (s[i + k] & 0x3fu);
        }

        // Overlong forms, surrogates and values past the last code point are not text.
        if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

namespace
{
    enum class Fault
    {
        none,
        notUtf8,
        lineBreak
    };

    struct Walk
    {
        const std::function<bool()>& stop;
        const std::function<void (const juce::File&)>& onFile;
        const std::function<void (const UnusableFile&)>& onUnusable;
        // Device and inode identify a folder whatever path led to it, which breaks link cycles.
        // Files are not recorded, so one reached by two paths is reported twice.
        std::set<std::pair<dev_t, ino_t>> visited;

        /** path ends without a slash; fault is what makes it unusable, inherited by all below. */
        bool folder (const std::string& path, Fault fault, int depth)
        {
            struct stat info;

            // These cases return true because they skip one folder and must not end the whole
            // walk.
            if (depth > 256 || ::stat (path.c_str(), &info) != 0 || ! visited.insert ({ info.st_dev, info.st_ino }).second)
                return true;

            // Read whole before descending, so that one folder handle is open at a time.
            std::vector<std::pair<std::string, unsigned char>> entries;

            if (auto* dir = ::opendir (path.c_str()))
            {
                while (auto* e = ::readdir (dir))
                    if (e->d_name[0] != '.')
                        entries.emplace_back (e->d_name, e->d_type);

                ::closedir (dir);
            }

            for (const auto& [name, type] : entries)
            {
                if (stop != nullptr && stop())
                    return false;

                const auto full = path + "/" + name;
                auto kind = type;

                // Only a link or an unknown type costs a stat() here, which follows links; a
                // dangling link fails it and is skipped.
                if (kind == DT_LNK || kind == DT_UNKNOWN)
                {
                    struct stat target;

                    if (::stat (full.c_str(), &target) != 0)
                        continue;

                    kind = S_ISDIR (target.st_mode) ? DT_DIR : S_ISREG (target.st_mode) ? DT_REG
                                                                                        : DT_UNKNOWN;
                }

                auto childFault = fault;

                // Checking the name alone is enough, as faults from further up are already in
                // fault.
                if (childFault == Fault::none && ! isValidUtf8 (name.data(), name.size()))
                    childFault = Fault::notUtf8;
                else if (childFault == Fault::none && name.find_first_of ("\n\r") != std::string::npos)
                    childFault = Fault::lineBreak;

                if (kind == DT_DIR)
                {
                    if (! folder (full, childFault, depth + 1))
                        return false;
                }
                else if (kind == DT_REG)
                {
                    // The name handed to onUnusable points into entries, so it must be copied if
                    // it is needed after the call.
                    if (childFault == Fault::none)
                        onFile (juce::File (juce::String::fromUTF8 (full.data(), (int) full.size())));
                    else if (onUnusable != nullptr)
                        onUnusable ({ name.c_str(), childFault == Fault::lineBreak });
                }
            }

            return true;
        }
    };
} // namespace

bool walkFiles (const juce::File& folder,
                const std::function<bool()>& stop,
                const std::function<void (const juce::File&)>& onFile,
                const std::function<void (const UnusableFile&)>& onUnusable)
{
    const auto root = folder.getFullPathName().toStdString();
    Walk walk { stop, onFile, onUnusable, {} };
    return walk.folder (root, root.find_first_of ("\n\r") == std::string::npos ? Fault::none : Fault::lineBreak, 0);
}
} // namespace ovrinplayer::platform
