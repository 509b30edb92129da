#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrinplayer
{
/** The application object. */
class App : public juce::JUCEApplication
{
public:
    App();
    ~App() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    /** "Ovrin Music Player 0.1.2". */
    static juce::String versionText();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (App)
};
} // namespace ovrinplayer
