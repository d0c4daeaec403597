// `zox view --window` under Xvfb: the window opens and shows the scene, O
// switches it to outlines, and a synthetic Escape ends the program cleanly;
// around a model, the wheel zooms and a drag orbits.
#include "viewer_util.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <thread>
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
    size_t lit = 0;  // not black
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

// The mouse as the X server would report it: a button pressed, moved with it
// held, released; buttons 4 and 5 are the wheel.
void mouse(Display* d, Window w, int type, unsigned button, int x, int y) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    XButtonEvent& b = e.xbutton;  // a motion event has the same leading fields
    b.display = d;
    b.window = w;
    b.root = DefaultRootWindow(d);
    b.x = x, b.y = y, b.x_root = x, b.y_root = y;
    b.same_screen = True;
    b.time = CurrentTime;
    if (type == MotionNotify) {
        e.xmotion.state = Button1Mask;
    } else {
        b.button = button;
        b.state = type == ButtonRelease ? (button == Button1 ? Button1Mask : 0) : 0;
    }
    const long mask = type == MotionNotify  ? PointerMotionMask | ButtonMotionMask
                      : type == ButtonPress ? ButtonPressMask
                                            : ButtonReleaseMask;
    XSendEvent(d, w, True, mask, &e);
    XFlush(d);
}

// Xvfb on a display of its own, and a connection to it.
struct x_server {
    std::unique_ptr<child_process> process;
    std::string name;  // ":N"
    Display* display = nullptr;
    ~x_server() {
        if (display) XCloseDisplay(display);
    }
};

void start_x_server(x_server& x) {
    const std::string xvfb = "/usr/bin/Xvfb";
    ASSERT_EQ(access(xvfb.c_str(), X_OK), 0) << "Xvfb is missing: install xvfb (./setup.sh does)";
    // Xvfb picks a free display and writes its number on standard error.
    x.process.reset(new child_process({xvfb, "-displayfd", "2", "-screen", "0", "640x480x24", "-nolisten", "tcp"}));
    ASSERT_TRUE(x.process->started());
    std::string number;
    ASSERT_TRUE(x.process->wait_for_stderr([&](const std::string& s) { return digits_line(s, &number); }, 30))
        << x.process->err();
    x.name = ":" + number;
    x.display = XOpenDisplay(x.name.c_str());
    ASSERT_NE(x.display, nullptr) << x.name;
}

TEST(ZoxWindow, OpensDrawsTheSceneTogglesOutlinesAndQuitsOnEscape) {
    x_server x;
    ASSERT_NO_FATAL_FAILURE(start_x_server(x));
    Display* display = x.display;
    const std::string display_name = x.name;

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
    ASSERT_TRUE(
        viewer.wait_for_stderr([](const std::string& s) { return s.find("zox: outline mode on") != std::string::npos; },
                               60))
        << viewer.err();
    const screenshot outline = take(display, win, attrs);
    EXPECT_GT(outline.white, scene.pixels / 10);
    EXPECT_LT(outline.colours, 32u);

    press(display, win, XK_Escape);
    EXPECT_EQ(viewer.wait(60), 0) << viewer.err();
    EXPECT_NE(viewer.err().find("zox: summary: "), std::string::npos) << viewer.err();
}

// What of box_model a screenshot shows: its pixels (not the sky of the corner)
// and those of its red (+z) and blue (-z) sides.
struct box_view {
    size_t model = 0, red = 0, blue = 0;
};

box_view look(Display* d, Window w, const XWindowAttributes& a) {
    box_view v;
    XImage* shot = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!shot) return v;
    const unsigned long sky = XGetPixel(shot, 0, a.height - 1);
    auto channel = [](unsigned long p, int i) { return int((p >> (16 - 8 * i)) & 0xFF); };
    for (int y = 30; y < a.height; ++y)  // below the HUD line
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            int diff = 0;
            for (int i = 0; i < 3; ++i) diff += std::abs(channel(p, i) - channel(sky, i));
            if (diff < 24) continue;
            ++v.model;
            const int r = channel(p, 0), g = channel(p, 1), b = channel(p, 2);
            v.red += r > 2 * std::max(g, b) && r > std::max(g, b) + 15;
            v.blue += b > 2 * std::max(r, g) && b > std::max(r, g) + 15;
        }
    XDestroyImage(shot);
    return v;
}

// Screenshots until done(what they show) holds; false after timeout_s.
bool look_until(Display* d, Window w, const XWindowAttributes& a, const std::function<bool(const box_view&)>& done,
                box_view* last, double timeout_s) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    do {
        *last = look(d, w, a);
        if (done(*last)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

TEST(ZoxWindow, AroundAModelTheWheelZoomsAndADragOrbits) {
    zox_test::temp_dir dir;
    zox_test::write_bytes(dir.file("box.3ds"), box_model(0, 0, 0, 1, 1, 1));
    x_server x;
    ASSERT_NO_FATAL_FAILURE(start_x_server(x));
    child_process viewer({zox_program(), "view", dir.file("box.3ds"), "--window", "--size", "320x240"},
                         {"DISPLAY=" + x.name});
    ASSERT_TRUE(viewer.started());
    ASSERT_TRUE(viewer.wait_for_stderr(
        [](const std::string& s) { return s.find("zox: the window shows the scene") != std::string::npos; }, 120))
        << viewer.err();
    const Window win = find_window(x.display, DefaultRootWindow(x.display), "zox - ");
    ASSERT_NE(win, Window(0));
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(x.display, win, &attrs));

    // First the +z side, framed.
    const box_view start = look(x.display, win, attrs);
    EXPECT_GT(start.red, 500u);
    EXPECT_EQ(start.blue, 0u);

    // Four steps of the wheel away from the model: it shrinks to about 1 / 1.15^4.
    for (int i = 0; i < 4; ++i) {
        mouse(x.display, win, ButtonPress, Button5, 160, 120);
        mouse(x.display, win, ButtonRelease, Button5, 160, 120);
    }
    box_view zoomed;
    EXPECT_TRUE(look_until(
        x.display, win, attrs, [&](const box_view& v) { return v.model * 3 < start.model * 2; }, &zoomed, 20))
        << zoomed.model << " model pixels after zooming out, " << start.model << " before";

    // A drag across the window turns the camera half a turn (0.01 per pixel): the -z side.
    // FLTK hands on only the last of the motions queued together, and none
    // after the release: the steps come apart, as a hand makes them.
    mouse(x.display, win, ButtonPress, Button1, 5, 120);
    for (int step = 1; step <= 10; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        mouse(x.display, win, MotionNotify, 0, 5 + step * 31, 120);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    mouse(x.display, win, ButtonRelease, Button1, 315, 120);
    box_view turned;
    EXPECT_TRUE(look_until(
        x.display, win, attrs, [](const box_view& v) { return v.blue > 200 && v.red == 0; }, &turned, 20))
        << turned.red << " red and " << turned.blue << " blue pixels after the drag";

    press(x.display, win, XK_Escape);
    EXPECT_EQ(viewer.wait(60), 0) << viewer.err();
}

}  // namespace
