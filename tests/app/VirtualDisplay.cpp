/*
 * Starts an X server for a test, optionally with a window manager, and turns pointer, keyboard and
 * window queries into Xlib and XTest requests over one connection. The constructor opens that
 * connection, and every later call uses it without checking, so callers test isReady() first.
 * Input methods end in a sync, which means the server has handled the events, not that the program
 * under test has reacted. Tests therefore poll the window's bounds or pixels for the result.
 */
#include "VirtualDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <thread>

namespace ovrintest
{
namespace
{
    bool hasWindowManager (Display* d)
    {
        const auto check = XInternAtom (d, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A property that doesn't exist still counts as Success, with type None and no items, so
        // the type and count are checked too.
        const bool found = XGetWindowProperty (d, DefaultRootWindow (d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success
                           && type == XA_WINDOW && count == 1;

        if (data != nullptr)
            XFree (data);

        return found;
    }

    // Tries the UTF-8 _NET_WM_NAME first and falls back to the older WM_NAME; a window with
    // neither gives an empty string.
    juce::String windowTitle (Display* d, Window w)
    {
        const auto netName = XInternAtom (d, "_NET_WM_NAME", False);
        const auto utf8 = XInternAtom (d, "UTF8_STRING", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        juce::String title;

        // The length is in 32-bit units, so at most 1024 bytes of title are read.
        if (XGetWindowProperty (d, w, netName, 0, 256, False, utf8, &type, &format, &count, &after, &data) == Success && data != nullptr)
            title = juce::String::fromUTF8 ((const char*) data, (int) count);

        if (data != nullptr)
            XFree (data);

        if (title.isEmpty())
        {
            XTextProperty text {};

            // The framework writes the plain name as UTF-8 text, which XFetchName refuses.
            if (XGetWMName (d, w, &text) != 0 && text.value != nullptr)
            {
                title = juce::String::fromUTF8 ((const char*) text.value, (int) text.nitems);
                XFree (text.value);
            }
        }

        return title;
    }

    // Searches depth first, because a window manager puts the client inside a frame, below the
    // root's direct children. A window that isn't viewable can't match itself, but its children
    // are still searched.
    Window findTitled (Display* d, Window w, const juce::String& title)
    {
        XWindowAttributes attributes;

        if (XGetWindowAttributes (d, w, &attributes) != 0 && attributes.map_state == IsViewable && windowTitle (d, w) == title)
            return w;

        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;

        if (XQueryTree (d, w, &rootReturn, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
                found = findTitled (d, children[i], title);

            if (children != nullptr)
                XFree (children);
        }

        return found;
    }

    // Xlib's default handler ends the process on an error such as BadWindow. Windows may vanish
    // between being listed and being queried, so errors are dropped and the failed calls' return
    // values are used instead.
    int ignoreErrors (Display*, XErrorEvent*) { return 0; }

    // The first match in PATH order wins; without one the bare name comes back.
    juce::String onPath (const juce::String& program)
    {
        juce::StringArray folders;
        folders.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", {});

        for (const auto& f : folders)
            if (auto file = juce::File (f).getChildFile (program); file.existsAsFile())
                return file.getFullPathName();

        return program;
    }

    /** The display number the server wrote on a line of its own, among its messages; -1 before. */
    int displayNumberIn (const juce::File& output)
    {
        juce::StringArray lines;
        lines.addLines (output.loadFileAsString());

        for (const auto& line : lines)
            if (line.trim().isNotEmpty() && line.trim().containsOnly ("0123456789"))
                return line.trim().getIntValue();

        return -1;
    }
} // namespace

VirtualDisplay::VirtualDisplay (const juce::File& folder, bool withWindowManager, int width, int height)
{
    const auto serverOutput = folder.getChildFile ("xvfb.txt");
    // With -displayfd 1 the server picks a free display number itself and prints it to its output,
    // which is read back from xvfb.txt. -noreset keeps it from resetting when its last client
    // leaves. The depth of 24 is what grab() relies on to unpack colours.
    server = std::make_unique<ProgramProcess> (juce::StringArray { onPath ("Xvfb"), "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", juce::String (width) + "x" + juce::String (height) + "x24" },
                                               std::map<juce::String, juce::String> {},
                                               folder,
                                               serverOutput);

    // The server writes its display number once it accepts connections.
    if (! waitUntil ([&] { return displayNumberIn (serverOutput) >= 0; }, 20000))
        return;

    name = ":" + juce::String (displayNumberIn (serverOutput));
    XSetErrorHandler (ignoreErrors);
    display = XOpenDisplay (name.toRawUTF8());

    if (display == nullptr || ! withWindowManager)
        return;

    windowManager = std::make_unique<ProgramProcess> (juce::StringArray { onPath ("openbox"), "--sm-disable" },
                                                      std::map<juce::String, juce::String> { { "DISPLAY", name } },
                                                      folder,
                                                      folder.getChildFile ("openbox.txt"));

    // A window mapped before the manager is ready would have no frame yet, so construction waits
    // for its announcement. On a timeout the connection is closed and nulled, which makes
    // isReady() false.
    if (! waitUntil ([this] { return hasWindowManager (display); }, 20000))
    {
        XCloseDisplay (display);
        display = nullptr;
    }
}

VirtualDisplay::~VirtualDisplay()
{
    // The connection goes first: Xlib ends the whole process when a server disappears under an
    // open connection.
    if (display != nullptr)
        XCloseDisplay (display);

    windowManager.reset();
    server.reset();
}

unsigned long VirtualDisplay::waitForWindow (const juce::String& title, int timeoutMs)
{
    Window found = 0;
    waitUntil ([&] {
        found = findTitled (display, DefaultRootWindow (display), title);
        return found != 0;
    },
               timeoutMs);
    return found;
}

juce::Rectangle<int> VirtualDisplay::clientBounds (unsigned long window)
{
    Window rootReturn = 0, child = 0;
    int x = 0, y = 0, rx = 0, ry = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;

    // A window that is gone gives an empty rectangle, which callers can use to wait for it to
    // close.
    if (XGetGeometry (display, window, &rootReturn, &x, &y, &w, &h, &border, &depth) == 0)
        return {};

    // XGetGeometry's position is relative to the parent. A client at (1, 20) inside a frame at
    // (100, 50) becomes (101, 70) here.
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &rx, &ry, &child);
    return { rx, ry, (int) w, (int) h };
}

juce::Point<int> VirtualDisplay::frameTopLeft (unsigned long window)
{
    // The frame is the window manager's child of the root that holds the client.
    Window w = window;

    for (;;)
    {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, w, &rootReturn, &parent, &children, &count) == 0)
            break;

        if (children != nullptr)
            XFree (children);

        // When the parent is the root, w is the outermost window: the frame, or the client itself
        // if nothing reparented it.
        if (parent == rootReturn || parent == 0)
            break;

        w = parent;
    }

    return clientBounds (w).getPosition();
}

unsigned long VirtualDisplay::activeWindow()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus (display, &focus, &revert);
    return focus;
}

juce::Image VirtualDisplay::grab (juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::RGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
    // The area has to lie within the screen, otherwise the request fails and the image stays
    // black.
    auto* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) image.getWidth(), (unsigned) image.getHeight(), AllPlanes, ZPixmap);

    if (x == nullptr)
        return image;

    for (int py = 0; py < image.getHeight(); ++py)
        for (int px = 0; px < image.getWidth(); ++px)
        {
            // Each pixel is packed as 0xRRGGBB: 0x2080ff gives red 32, green 128, blue 255.
            const auto v = XGetPixel (x, px, py);
            image.setPixelAt (px, py, juce::Colour ((juce::uint8) ((v >> 16) & 0xff), (juce::uint8) ((v >> 8) & 0xff), (juce::uint8) (v & 0xff)));
        }

    XDestroyImage (x);
    return image;
}

juce::Colour VirtualDisplay::pixelAt (juce::Point<int> p)
{
    return grab ({ p.x, p.y, 1, 1 }).getPixelAt (0, 0);
}

void VirtualDisplay::moveTo (juce::Point<int> p)
{
    XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
    sync();
}

// The button stays down until release() is called with the same number.
void VirtualDisplay::press (int button)
{
    XTestFakeButtonEvent (display, (unsigned) button, True, CurrentTime);
    sync();
}

void VirtualDisplay::release (int button)
{
    XTestFakeButtonEvent (display, (unsigned) button, False, CurrentTime);
    sync();
}

void VirtualDisplay::click (juce::Point<int> p, int button)
{
    moveTo (p);
    press (button);
    release (button);
}

void VirtualDisplay::doubleClick (juce::Point<int> p)
{
    moveTo (p);

    for (int i = 0; i < 2; ++i)
    {
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
    }

    sync();
}

void VirtualDisplay::drag (juce::Point<int> from, juce::Point<int> to, int button)
{
    moveTo (from);
    press (button);

    for (int i = 1; i <= 10; ++i)
    {
        // Multiplying before dividing keeps the steps accurate in whole numbers: for a distance of
        // 25 the first step is 2 and the tenth exactly 25, where dividing first would end at 20.
        moveTo (from + (to - from) * i / 10);
        // The pauses spread the motion over at least 150 ms, so the program can see movement
        // between press and release.
        std::this_thread::sleep_for (std::chrono::milliseconds (15));
    }

    release (button);
}

// Only Control is ever held, never Shift, so a name such as "L" presses the same key as "l".
void VirtualDisplay::key (const char* keyName, bool control)
{
    const auto code = XKeysymToKeycode (display, XStringToKeysym (keyName));
    const auto controlCode = XKeysymToKeycode (display, XK_Control_L);

    if (control)
        XTestFakeKeyEvent (display, controlCode, True, CurrentTime);

    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);

    if (control)
        XTestFakeKeyEvent (display, controlCode, False, CurrentTime);

    sync();
}

// A window manager may intercept the request and apply it later, so the new size isn't certain on
// return; wait for it through clientBounds().
void VirtualDisplay::resize (unsigned long window, int width, int height)
{
    XResizeWindow (display, window, (unsigned) width, (unsigned) height);
    sync();
}

void VirtualDisplay::sync()
{
    // False keeps events already queued for this client instead of discarding them.
    XSync (display, False);
}
// Only composes the paths and creates no folders. JACK_NO_START_SERVER keeps the JACK library from
// launching an audio server of its own.
std::map<juce::String, juce::String> playerEnvironment (const VirtualDisplay& display, const juce::File& folder)
{
    return { { "DISPLAY", display.displayName() },
             { "XDG_CONFIG_HOME", folder.getChildFile ("cfg").getFullPathName() },
             { "HOME", folder.getChildFile ("home").getFullPathName() },
             { "XDG_RUNTIME_DIR", folder.getChildFile ("run").getFullPathName() },
             { "JACK_NO_START_SERVER", "1" },
             { "WAYLAND_DISPLAY", "" } };
}

} // namespace ovrintest
