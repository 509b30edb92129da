#pragma once

#include "support/TestMaterial.h"

#include <juce_graphics/juce_graphics.h>

namespace ovrintest::tags
{
/** Encoded pictures made by the framework's writers. */
juce::MemoryBlock pngPicture (int width, int height, juce::Colour colour = juce::Colours::orange);
juce::MemoryBlock jpegPicture (int width, int height, juce::Colour colour = juce::Colours::teal);

/** Writes bytes to a file. */
juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes);

/** Short untagged audio in each format, encoded once per test process. */
juce::File untaggedMp3();
juce::File untaggedFlac();
juce::File untaggedVorbis();
juce::File untaggedOpus();
juce::File untaggedMp4();
juce::File untaggedWav();
juce::File untaggedAiff();

/** A copy of an untagged file under a new name in the folder. */
juce::File copyTo (const juce::File& source, const TempFolder& folder, const juce::String& name);

/** Runs a Python script with the system's mutagen; the file is sys.argv[1], then the extras. */
bool runMutagen (const juce::String& script, const juce::File& file, const juce::StringArray& extra = {});

/** Bytes of an ID3v2 tag of the given major version around the frames (no unsynchronisation). */
Bytes id3Tag (int version, const Bytes& frames, int flags = 0);

/** A version 3 or 4 frame (10-byte header; size synchsafe for 4 unless plainSize). */
Bytes id3Frame (int version, const char* id, const Bytes& body, int flags2 = 0, bool plainSize = false);

/** A text frame body: the encoding byte and the bytes. */
Bytes textBody (int encoding, const Bytes& text);

/** The bytes of a C string, without its zero. */
Bytes bytesOf (const char* text);
} // namespace ovrintest::tags
