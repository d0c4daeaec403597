// zox view --window: an interactive walk through a scene in an FLTK OpenGL
// window, or an orbit around a model.
//
//   W / S or Up / Down     walk forward / back      (Shift: four times faster)
//   A / D                  strafe left / right
//   Left / Right           turn                     mouse drag: turn and look up / down
//   R / F, Page Up / Down  fly up / down (not CAM_GROUND)
//   Q / E                  roll (CAM_AIR only)
//   C                      cycle the camera type: CAM_GROUND, CAM_AIR, CAM_SEM_AIR
//   O                      toggle outline mode
//   Escape                 quit
//
// Around a model: mouse drag orbits, the wheel zooms; O and Escape as above.
#include "commands.h"
#include "console.h"
#include "scene_file.h"
#include "scene_view.h"

#include <zox.h>

#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>

#include <GL/gl.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

const float EYE_HEIGHT = 1.8f;    // of a CAM_GROUND camera above the terrain
const float WALK_SPEED = 12.0f;   // metres (heightmap samples) per second
const float TURN_SPEED = 1.5f;    // radians per second
const float MOUSE_TURN = 0.005f;  // radians per pixel
const float ORBIT_TURN = 0.01f;   // radians per pixel
const float WHEEL_ZOOM = 1.15f;   // distance factor per wheel step

class view_window : public Fl_Gl_Window {
public:
    view_window(const scene& s, const view_options& o, const std::string& title)
        : Fl_Gl_Window(o.width, o.height), scene_(s), options_(o), title_(title) {
        mode(FL_RGB8 | FL_DOUBLE | FL_DEPTH);
        label(title_.c_str());
    }

    bool failed() const { return !error_.empty(); }
    // The window is closed between frames, never inside draw(), whose buffers
    // are still to be swapped.
    bool finished() const { return finished_; }
    const std::string& error() const { return error_; }
    const scene_view* view() const { return view_.get(); }
    unsigned frames() const { return frame_; }
    double drawing_seconds() const { return drawing_; }
    unsigned long long triangles() const { return triangles_; }

    void draw() override;
    int handle(int event) override;

private:
    bool load();
    void move(float dt);
    // Escape, C and O; true when key is one of them.
    bool command_key(int key);
    bool held(int key) const { return keys_.count(key) != 0; }

    const scene& scene_;
    const view_options& options_;
    std::string title_;
    std::string error_;
    std::unique_ptr<scene_view> view_;
    std::set<int> keys_;
    unsigned frame_ = 0;
    clock_type::time_point last_;
    double fps_time_ = 0;
    unsigned fps_frames_ = 0;
    char fps_[32] = "--";
    double drawing_ = 0;
    unsigned long long triangles_ = 0;
    int mouse_x_ = 0, mouse_y_ = 0;
    bool finished_ = false;
    bool drawn_outline_ = false;  // of the last frame drawn
    bool told_outline_ = false;   // the mode last announced
};

bool view_window::load() {
    if (chdir(scene_.dir.c_str()) != 0) {
        error_ = "cannot enter " + scene_.dir + ": " + std::strerror(errno);
        return false;
    }
    progress("OpenGL %s on %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
             reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    SetUp_GL_ARB_multitexture();
    SetUp_GL_ohter_extensions();
    GenNormalizationCubeMap(64);
    view_.reset(new scene_view(scene_));
    if (!view_->load(error_)) return false;
    view_->outline = options_.outline;
    return true;
}

void view_window::move(float dt) {
    if (view_->orbiting()) return;  // the mouse moves an orbit camera
    zox_camera& cam = view_->camera();
    const float step = WALK_SPEED * dt * (held(FL_Shift_L) || held(FL_Shift_R) ? 4.0f : 1.0f);
    const float turn = TURN_SPEED * dt;
    if (held('w') || held(FL_Up)) cam.walk(step);
    if (held('s') || held(FL_Down)) cam.walk(-step);
    if (held('d')) cam.strafe(step);
    if (held('a')) cam.strafe(-step);
    if (held(FL_Left)) cam.yaw(turn);
    if (held(FL_Right)) cam.yaw(-turn);
    if (held('r') || held(FL_Page_Up)) cam.fly(step);
    if (held('f') || held(FL_Page_Down)) cam.fly(-step);
    if (held('q')) cam.roll(-turn);
    if (held('e')) cam.roll(turn);
    float ground = 0;
    if (cam.camera_type == CAM_GROUND && view_->ground_height(cam.origin.x, cam.origin.z, &ground))
        cam.origin.y = ground + EYE_HEIGHT;
}

void view_window::draw() {
    if (!view_ && error_.empty()) {
        if (!load()) {
            finished_ = true;
            return;
        }
        last_ = clock_type::now();
    }
    if (!view_ || failed()) return;
    if (!valid()) view_->set_viewport(pixel_w(), pixel_h());

    const clock_type::time_point now = clock_type::now();
    const float dt = std::chrono::duration<float>(now - last_).count();
    last_ = now;
    if (frame_ > 0) {
        move(dt < 0.25f ? dt : 0.25f);
        fps_time_ += dt;
        ++fps_frames_;
        if (fps_time_ >= 0.5) {
            std::snprintf(fps_, sizeof fps_, "%.1f", fps_frames_ / fps_time_);
            fps_time_ = 0;
            fps_frames_ = 0;
        }
    }
    // The frame before is on the screen now.
    if (drawn_outline_ != told_outline_) {
        progress("outline mode %s", drawn_outline_ ? "on" : "off");
        told_outline_ = drawn_outline_;
    }
    ++frame_;
    drawn_outline_ = view_->outline;
    const clock_type::time_point t0 = clock_type::now();
    triangles_ += view_->draw(frame_, fps_);
    drawing_ += std::chrono::duration<double>(clock_type::now() - t0).count();
    // The first frame reached the screen when the second is drawn.
    if (frame_ == 2) progress("the window shows the scene");
    if (options_.frames && frame_ >= unsigned(options_.frames)) finished_ = true;
}

bool view_window::command_key(int key) {
    if (key == FL_Escape) {
        hide();
        return true;
    }
    if (view_ && key == 'c' && !view_->orbiting()) {
        zox_camera& cam = view_->camera();
        const zox_camtype next = cam.camera_type == CAM_GROUND ? CAM_AIR
                                 : cam.camera_type == CAM_AIR  ? CAM_SEM_AIR
                                                               : CAM_GROUND;
        // Leaving the free camera, stand upright again.
        if (next != CAM_AIR) cam.lookat(cam.origin - cam.z_axis, zox_point::IDENTITY_Y);
        cam.set_camera_type(next);
        return true;
    }
    if (view_ && key == 'o') {
        view_->outline = !view_->outline;
        return true;
    }
    return false;
}

int view_window::handle(int event) {
    switch (event) {
    case FL_FOCUS:
    case FL_UNFOCUS:
        keys_.clear();
        return 1;
    case FL_KEYDOWN:
        if (!command_key(Fl::event_key())) keys_.insert(Fl::event_key());
        return 1;
    case FL_KEYUP:
        keys_.erase(Fl::event_key());
        return 1;
    case FL_SHORTCUT:
        // Keys reach a window without focus as shortcuts (and their release
        // not at all): only the one-press commands work then.
        return command_key(Fl::event_key()) ? 1 : 0;
    case FL_PUSH:
        mouse_x_ = Fl::event_x();
        mouse_y_ = Fl::event_y();
        take_focus();
        return 1;
    case FL_DRAG:
        if (view_ && view_->orbiting()) {
            view_->orbit(-float(Fl::event_x() - mouse_x_) * ORBIT_TURN, float(Fl::event_y() - mouse_y_) * ORBIT_TURN,
                         1);
        } else if (view_) {
            view_->camera().yaw(-float(Fl::event_x() - mouse_x_) * MOUSE_TURN);
            view_->camera().pitch(-float(Fl::event_y() - mouse_y_) * MOUSE_TURN);
        }
        mouse_x_ = Fl::event_x();
        mouse_y_ = Fl::event_y();
        return 1;
    case FL_MOUSEWHEEL:
        if (view_ && view_->orbiting()) view_->orbit(0, 0, std::pow(WHEEL_ZOOM, float(Fl::event_dy())));
        return 1;
    case FL_RELEASE:
        return 1;
    }
    return Fl_Gl_Window::handle(event);
}

void next_frame(void* data) {
    view_window* w = static_cast<view_window*>(data);
    if (w->finished())
        w->hide();
    else
        w->redraw();
}

// FLTK's fatal errors (no display) end the program; they end it with our status.
void fltk_fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("zox: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::_Exit(EXIT_ENVIRONMENT);
}

}  // namespace

int run_window(const view_options& o) {
    scene s;
    std::string error;
    if (!(o.model ? model_scene(o.scene.c_str(), s, error) : read_scene(o.scene.c_str(), s, error))) {
        error_line("%s", error.c_str());
        return EXIT_BAD_INPUT;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        error_line("--window needs an X display (DISPLAY is not set)");
        return EXIT_ENVIRONMENT;
    }
    Fl::fatal = fltk_fatal;
    const std::string title = "zox - " + o.scene;
    view_window win(s, o, title);
    win.show();
    win.take_focus();
    Fl::add_idle(next_frame, &win);
    Fl::run();
    Fl::remove_idle(next_frame, &win);
    if (win.failed()) {
        error_line("%s", win.error().c_str());
        return EXIT_BAD_INPUT;
    }
    if (const scene_view* v = win.view()) {
        const load_summary& ls = v->summary();
        const unsigned n = win.frames() ? win.frames() : 1;
        progress(
            "summary: load %.2f s (%u units, %u references, %u triangles); %u frames, mean frame time "
            "%.2f ms, %.0f triangles per frame",
            ls.seconds, ls.units, ls.references, ls.triangles, win.frames(), win.drawing_seconds() / n * 1000,
            double(win.triangles()) / n);
    }
    return EXIT_DONE;
}
