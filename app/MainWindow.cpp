#include "MainWindow.h"

#include "platform/WindowFrame.h"

#include <cmath>

namespace ovrinplayer
{
MainWindow::MainWindow (Root& r, float initialScale, juce::Point<int> topLeft)
    : juce::DocumentWindow ("Ovrin Music Player", Root::background, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false)
    , scale (initialScale)
    , root (r)
{
    setUsingNativeTitleBar (true);
    setContentNonOwned (&root, true);
    setResizable (true, true);
    setConstrainer (&constrainer);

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
        // topLeft is the frame's corner (savedPosition); the check puts the frame there once the
        // window manager has made it.
        setTopLeftPosition (topLeft);
        applyScale (scale);
        placementCheck = std::make_unique<PlacementCheck> (*this, topLeft, scale);
    }
    else
    {
        applyScale (scale);
        centreWithSize (getWidth(), getHeight());
        placementCheck = std::make_unique<PlacementCheck> (*this, std::nullopt, scale);
    }

    // Made once it is set up: a title bar or frame setting changed later would make a second one.
    addToDesktop();
    ready = true;
    setVisible (true);
    root.grabKeyboardFocus();
}

MainWindow::PlacementCheck::PlacementCheck (MainWindow& w, std::optional<juce::Point<int>> wantedPlace, float scale)
    : window (w)
    , wanted (wantedPlace)
    , startScale (scale)
{
    startTimer (50);
}

void MainWindow::PlacementCheck::timerCallback()
{
    // Two seconds are more than any window manager takes to frame a new window.
    if (++ticks > 40)
    {
        stopTimer();
        return;
    }

    const auto handle = window.getWindowHandle();
    const auto frame = platform::windowFrameTopLeft (handle);
    const auto client = platform::windowTopLeft (handle);

    // Until a quarter of a second after the frame appeared, size changes are the window manager's
    // settling, not a drag of the user's.
    if (frame.has_value() && client.has_value() && *frame != *client && framedAt < 0)
        framedAt = ticks;

    if ((framedAt < 0 || ticks - framedAt <= 5) && (window.scale != startScale || window.root.getLocalBounds() != window.appliedSize))
    {
        window.scale = startScale;
        window.applyScale (startScale);
    }

    if (! wanted.has_value())
        return;

    // Not framed yet: the frame would be the window itself.
    if (! frame.has_value() || ! client.has_value() || *frame == *client || settleTicks-- > 0)
        return;

    if (*frame == *wanted)
    {
        wanted.reset();
        return;
    }

    // Window managers put the frame at a fixed offset from the point asked for, but not all at
    // the same one: a first request shows which.
    const auto request = lastRequest.has_value() ? *wanted - (*frame - *lastRequest) : *client + (*wanted - *frame);

    if (lastRequest == request)
    {
        wanted.reset();
        return;
    }

    platform::requestWindowMove (handle, request);
    lastRequest = request;
    settleTicks = 3;
}

MainWindow::~MainWindow()
{
    placementCheck.reset();
    root.onSizeChanged = nullptr;
    setConstrainer (nullptr);
    clearContentComponent();
}

MainWindow::ScalePlan MainWindow::planScale (float requested, int designHeight, std::optional<juce::Rectangle<int>> userArea, int windowTop)
{
    ScalePlan plan;
    const auto design = (float) designHeight;
    float r = std::isfinite (requested) ? requested : 1.0f;

    if (userArea.has_value())
    {
        const float fit = juce::jmin (((float) userArea->getWidth() - 16.0f) / 1280.0f, ((float) userArea->getHeight() - 48.0f) / design);
        plan.minScale = juce::jmin (fit, 0.5f);
        r = juce::jmin (r, fit);
    }

    plan.scale = r < plan.minScale ? plan.minScale : juce::jmin (r, 1.5f);

    if (userArea.has_value())
    {
        // Growing downwards (the drawer opening) must not push the bottom off the work area.
        const int h = juce::roundToInt (design * plan.scale);

        if (windowTop + h > userArea->getBottom() - 8)
            plan.newTop = juce::jmax (userArea->getY(), userArea->getBottom() - h - 8);
    }

    return plan;
}

void MainWindow::applyScale (float requested)
{
    const juce::ScopedValueSetter<bool> applying (applyingScale, true);
    const int design = root.designHeight();
    std::optional<juce::Rectangle<int>> area;

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        area = display->userArea;

    const auto plan = planScale (requested, design, area, getY());

    if (plan.newTop.has_value() && isOnDesktop())
        setTopLeftPosition (getX(), *plan.newTop);

    constrainer.setFixedAspectRatio (0.0);
    constrainer.setSizeLimits (juce::roundToInt (1280.0f * plan.minScale),
                               juce::roundToInt ((float) design * plan.minScale),
                               1920,
                               juce::roundToInt ((float) design * 1.5f));
    constrainer.setFixedAspectRatio (1280.0 / (double) design);

    const juce::Rectangle<int> size (juce::roundToInt (1280.0f * plan.scale), juce::roundToInt ((float) design * plan.scale));

    if (size != root.getLocalBounds())
    {
        sizeBeforeRequest = root.getLocalBounds();
        requestedSize = size;
    }

    appliedSize = size;
    root.setSize (size.getWidth(), size.getHeight());
}

bool MainWindow::isAnswerToOwnRequest()
{
    if (! requestedSize.has_value())
        return false;

    const auto size = root.getLocalBounds();

    if (size == *requestedSize)
    {
        requestedSize.reset();
        return true;
    }

    // A report of the size before the request: stale while the window manager works on it, or
    // its refusal. Which one shows a moment later.
    if (size == *sizeBeforeRequest)
    {
        juce::Timer::callAfterDelay (250, [safe = juce::Component::SafePointer<MainWindow> (this)] {
            if (safe != nullptr)
                safe->settleRefusedRequest();
        });

        return true;
    }

    requestedSize.reset();
    return false;
}

juce::Point<int> MainWindow::frameOffset() const
{
    // Until the window manager has told the frame's size, a window placed at a point gets its
    // frame's corner there; once it is known, the framework moves the frame to keep the client
    // area at the point.
    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            return { frame->getLeft(), frame->getTop() };

    return {};
}

juce::Point<int> MainWindow::savedPosition() const
{
    if (isOnDesktop())
        if (const auto frame = platform::windowFrameTopLeft (getWindowHandle()))
            return *frame;

    return getPosition() - frameOffset();
}

void MainWindow::settleRefusedRequest()
{
    if (! requestedSize.has_value() || root.getLocalBounds() == *requestedSize)
        return;

    // The window kept another size: the window manager's, or the user's; either way it is the
    // window's size now.
    requestedSize.reset();
    resized();
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();

    if (ready && ! applyingScale && root.getWidth() >= 1 && root.getHeight() >= 1 && ! isAnswerToOwnRequest())
    {
        scale = juce::jmin ((float) root.getHeight() / (float) root.designHeight(), (float) root.getWidth() / 1280.0f);

        if (onWindowChanged != nullptr)
            onWindowChanged();

        // The window manager's own frame drag knows nothing of the proportions.
        restoreProportionsLater();
    }
}

void MainWindow::moved()
{
    juce::DocumentWindow::moved();

    if (ready && onWindowChanged != nullptr)
        onWindowChanged();

    if (! applyingScale && ! requestedSize.has_value())
        restoreProportionsLater();
}

void MainWindow::restoreProportionsLater()
{
    const int expected = juce::roundToInt ((float) root.designHeight() * (float) root.getWidth() / 1280.0f);

    if (std::abs (root.getHeight() - expected) <= 2)
        return;

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainWindow> (this)] {
        if (safe != nullptr)
            safe->applyScale (safe->scale);
    });
}

void MainWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();

    if (isActiveWindow() && ! root.hasKeyboardFocus (true))
        root.grabKeyboardFocus();
}

void MainWindow::focusGained (FocusChangeType)
{
    // The window manager activates the frame; the keys belong to the root from the first press.
    root.grabKeyboardFocus();
}

bool MainWindow::keyPressed (const juce::KeyPress& key)
{
    return root.keyPressed (key);
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace ovrinplayer
