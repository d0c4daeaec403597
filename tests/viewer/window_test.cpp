// `zox view --window` under Xvfb: the window opens and shows the scene, O
// switches it to outlines, and a synthetic Escape ends the program cleanly.
#include "viewer_util.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <unistd.h>

namespace {

bool digits_line(const std::string& s, std::string* number) {
    size_t start = 0;
    for (size_t nl = s.find('\n'); nl != std::string::npos; start = nl + 1, nl = s.find('\n', start)) {
        const std::string line = s.substr(start, nl - start);
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
            *number = line;
            return true;
        }
    }
    return false;
}

Window find_window(Display* d, Window w, const char* title_prefix) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool match = std::strncmp(name, title_prefix, std::strlen(title_prefix)) == 0;
        XFree(name);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) found = find_window(d, children[i], title_prefix);
        if (children) XFree(children);
    }
    return found;
}

struct screenshot {
    size_t pixels = 0;
    size_t lit = 0;    // not black
    size_t white = 0;
    size_t colours = 0;
};

screenshot take(Display* d, Window w, const XWindowAttributes& a) {
    screenshot s;
    XImage* shot = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!shot) return s;
    std::set<unsigned long> colours;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(shot, x, y) & 0xFFFFFF;
            s.lit += p != 0;
            s.white += p == 0xFFFFFF;
            colours.insert(p);
        }
    XDestroyImage(shot);
    s.pixels = size_t(a.width) * size_t(a.height);
    s.colours = colours.size();
    return s;
}

// A key pressed and released, sent to the window as the X server would.
void press(Display* d, Window w, KeySym sym) {
    XKeyEvent key;
    std::memset(&key, 0, sizeof key);
    key.display = d;
    key.window = w;
    key.root = DefaultRootWindow(d);
    key.keycode = XKeysymToKeycode(d, sym);
    key.same_screen = True;
    key.time = CurrentTime;
    for (int type : {KeyPress, KeyRelease}) {
        key.type = type;
        XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
    }
    XFlush(d);
}

TEST(ZoxWindow, OpensDrawsTheSceneTogglesOutlinesAndQuitsOnEscape) {
    const std::string xvfb = "/usr/bin/Xvfb";
    ASSERT_EQ(access(xvfb.c_str(), X_OK), 0) << "Xvfb is missing: install xvfb (./setup.sh does)";
    // Xvfb picks a free display and writes its number on standard error.
    child_process server({xvfb, "-displayfd", "2", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server.started());
    std::string number;
    ASSERT_TRUE(server.wait_for_stderr([&](const std::string& s) { return digits_line(s, &number); }, 30))
        << server.err();
    const std::string display_name = ":" + number;
    Display* display = XOpenDisplay(display_name.c_str());
    ASSERT_NE(display, nullptr) << display_name;

    child_process viewer({zox_program(), "view", sample_scene(), "--window", "--size", "320x240"},
                         {"DISPLAY=" + display_name});
    ASSERT_TRUE(viewer.started());
    ASSERT_TRUE(viewer.wait_for_stderr(
        [](const std::string& s) { return s.find("zox: the window shows the scene") != std::string::npos; }, 120))
        << viewer.err();
    const Window win = find_window(display, DefaultRootWindow(display), "zox - ");
    ASSERT_NE(win, Window(0)) << "no window titled zox - ...";

    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(display, win, &attrs));
    EXPECT_EQ(attrs.width, 320);
    EXPECT_EQ(attrs.height, 240);

    // A screenshot through the X server, as a user would see it.
    const screenshot scene = take(display, win, attrs);
    EXPECT_GT(scene.lit, scene.pixels * 9 / 10) << "the window is mostly black";
    EXPECT_GT(scene.colours, 64u) << "the window shows no scene";
    EXPECT_LT(scene.white, scene.pixels / 50);  // the HUD line

    // Outline mode: white edges on the sky instead of textured faces.
    press(display, win, XK_o);
    ASSERT_TRUE(viewer.wait_for_stderr(
        [](const std::string& s) { return s.find("zox: outline mode on") != std::string::npos; }, 60))
        << viewer.err();
    const screenshot outline = take(display, win, attrs);
    EXPECT_GT(outline.white, scene.pixels / 10);
    EXPECT_LT(outline.colours, 32u);

    press(display, win, XK_Escape);
    EXPECT_EQ(viewer.wait(60), 0) << viewer.err();
    EXPECT_NE(viewer.err().find("zox: summary: "), std::string::npos) << viewer.err();
    XCloseDisplay(display);
}

}  // namespace
