#pragma once

#include <juce_core/juce_core.h>

namespace ovrin
{
/** The version the build wrote into a program file's "Ovrin" ELF note, as three numbers joined
    by dots; empty when the file is no ELF program or carries no such note.
*/
juce::String fileVersion (const juce::File& program);

/** The running program's file, with an installer's ".old-" rename undone: the file now installed
    where the program was started from.
*/
juce::File ownModuleFile();

/** The path rule of ownModuleFile, for any path. */
juce::String pathBeforeOldInfix (const juce::String& path);
} // namespace ovrin
