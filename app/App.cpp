#include "app/App.h"

#include <iostream>

namespace ovrinplayer
{
App::App() = default;
App::~App() = default;

const juce::String App::getApplicationName() { return OVRIN_PRODUCT_NAME; }
const juce::String App::getApplicationVersion() { return OVRIN_VERSION_STRING; }
bool App::moreThanOneInstanceAllowed() { return true; }

juce::String App::versionText()
{
    return juce::String (OVRIN_PRODUCT_NAME) + " " + OVRIN_VERSION_STRING;
}

void App::initialise (const juce::String& commandLine)
{
    if (getCommandLineParameterArray().contains ("--version") || commandLine.trim() == "--version")
    {
        std::cout << versionText() << std::endl;
        setApplicationReturnValue (0);
    }

    // The window and the player arrive in later versions: start, then leave cleanly.
    quit();
}

void App::shutdown() {}

void App::systemRequestedQuit() { quit(); }

void App::anotherInstanceStarted (const juce::String&) {}
} // namespace ovrinplayer
