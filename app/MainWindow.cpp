#include "MainWindow.h"

#include <cmath>

namespace ovrinplayer
{
MainWindow::MainWindow (Root& r, float initialScale, juce::Point<int> topLeft)
    : juce::DocumentWindow ("Ovrin Music Player", Root::background, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
    , scale (initialScale)
    , root (r)
{
    setUsingNativeTitleBar (true);
    setContentNonOwned (&root, true);
    setResizable (false, false);

    root.onSizeChanged = [this] {
        applyScale (scale);

        if (onWindowChanged != nullptr)
            onWindowChanged();
    };

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (topLeft);
    const auto area = display != nullptr ? display->userArea : juce::Rectangle<int>();

    // At least 120 x 60 pixels of the window must land on the screen, else it is centred.
    if (display != nullptr && topLeft.x >= area.getX() && topLeft.y >= area.getY()
        && area.getRight() >= topLeft.x + 120 && area.getBottom() >= topLeft.y + 60)
    {
        setTopLeftPosition (topLeft);
        applyScale (scale);
    }
    else
    {
        applyScale (scale);
        centreWithSize (getWidth(), getHeight());
    }

    ready = true;
    setVisible (true);
    root.grabKeyboardFocus();
}

MainWindow::~MainWindow()
{
    root.onSizeChanged = nullptr;
    clearContentComponent();
}

void MainWindow::applyScale (float requested)
{
    const juce::ScopedValueSetter<bool> applying (applyingScale, true);
    const float design = (float) root.designHeight();
    float r = std::isfinite (requested) ? requested : 1.0f;
    float minScale = 0.5f;

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
    {
        const auto area = display->userArea;
        const float fit = juce::jmin (((float) area.getWidth() - 16.0f) / 1280.0f, ((float) area.getHeight() - 48.0f) / design);
        minScale = juce::jmin (fit, 0.5f);
        r = juce::jmin (r, fit);

        // Growing downwards (the drawer opening) must not push the bottom off the work area.
        const int h = juce::roundToInt (design * (r < minScale ? minScale : juce::jmin (r, 1.5f)));

        if (isOnDesktop() && getY() + h > area.getBottom() - 8)
            setTopLeftPosition (getX(), juce::jmax (area.getY(), area.getBottom() - h - 8));
    }

    const float s = r < minScale ? minScale : juce::jmin (r, 1.5f);
    root.setSize (juce::roundToInt (1280.0f * s), juce::roundToInt (design * s));
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();

    if (ready && ! applyingScale && root.getWidth() >= 1 && root.getHeight() >= 1)
    {
        scale = juce::jmin ((float) root.getHeight() / (float) root.designHeight(), (float) root.getWidth() / 1280.0f);

        if (onWindowChanged != nullptr)
            onWindowChanged();
    }
}

void MainWindow::moved()
{
    juce::DocumentWindow::moved();

    if (ready && onWindowChanged != nullptr)
        onWindowChanged();
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace ovrinplayer
