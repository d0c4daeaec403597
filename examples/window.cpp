// An FLTK window on the house of zox's sample: drag the mouse to orbit, Escape quits.
//   example_window SAMPLE_DIR [FRAMES]      (FRAMES: close after that many, for scripts)
#include <zox.h>

#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <GL/glu.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

struct house_window : Fl_Gl_Window {
    house_window(const char* sample, long frames) : Fl_Gl_Window(640, 480, "zox"), sample(sample), frames(frames) {
        mode(FL_RGB8 | FL_DOUBLE | FL_DEPTH);
    }
    std::string sample;
    long frames, frame = 0;
    bool failed = false;
    zox_unit house;  // no log sink: the library writes zox_*_log.txt in the working folder
    zox_unitref place;
    zox_camera camera;
    zox_text hud;
    float yaw = 0.6f, pitch = 0.4f;
    int mouse_x = 0, mouse_y = 0;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();

    void draw() override {
        if (frame++ == 0) {  // the window's OpenGL context is current from here on
            SetUp_GL_ARB_multitexture();
            GenNormalizationCubeMap(64);  // before loading units: their bump lists capture it
            failed = !house.load_3ds((sample + "/models/house.3ds").c_str(), (sample + "/Data").c_str(), 0);
            zox_unit* levels[1] = {&house};
            place.set_unit(levels, 1, zox_coordsys(), true, false, true);
            hud.build_font("DejaVu Sans", 14);
            camera.near_plane = 0.5f, camera.far_plane = 100;
        }
        const auto now = std::chrono::steady_clock::now();
        const double fps = 1 / std::chrono::duration<double>(now - last).count();
        last = now;
        const zox_point centre(0, 2.5f, 0);  // the orbit: 14 m from the house's middle
        const float c = std::cos(pitch);
        camera.origin = centre + zox_point(c * std::sin(yaw), std::sin(pitch), c * std::cos(yaw)) * 14;
        camera.lookat(centre, zox_point(0, 1, 0));
        camera.set_projection(45, float(w()) / h());
        zox_light lamp;  // above the viewer
        lamp.pos = camera.origin + camera.y_axis * 6;
        const float lamp_at[4] = {lamp.pos.x, lamp.pos.y, lamp.pos.z, 1};

        glViewport(0, 0, pixel_w(), pixel_h());
        glClearColor(0.6f, 0.7f, 0.85f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(camera.fovy, double(w()) / h(), camera.near_plane, camera.far_plane);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(camera.get_matrix());
        glLightfv(GL_LIGHT0, GL_POSITION, lamp_at);  // the library never sets light 0
        glEnable(GL_LIGHTING);
        place.draw(false, &camera, &lamp, unsigned(frame), false);

        glDisable(GL_LIGHTING), glDisable(GL_TEXTURE_2D);  // the text: white, in window pixels
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, w(), 0, h(), -2, 2);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3f(1, 1, 1);
        hud.print(8, float(h() - 22), "%.0f fps", fps);
    }
    int handle(int event) override {
        if (event == FL_DRAG) {
            yaw -= float(Fl::event_x() - mouse_x) * 0.01f;
            pitch = std::clamp(pitch + float(Fl::event_y() - mouse_y) * 0.01f, -1.2f, 1.2f);
        }
        mouse_x = Fl::event_x(), mouse_y = Fl::event_y();  // a drag goes on from the last point
        return event == FL_PUSH || event == FL_DRAG ? 1 : Fl_Gl_Window::handle(event);
    }
};

int main(int argc, char** argv) {
    if (argc < 2) return std::fprintf(stderr, "usage: example_window SAMPLE_DIR [FRAMES]\n"), 2;
    house_window window(argv[1], argc > 2 ? std::atol(argv[2]) : 0);
    window.show();
    // A frame whenever FLTK is idle; the window is closed between frames, never inside draw().
    Fl::add_idle(
        [](void* data) {
            house_window* w = static_cast<house_window*>(data);
            w->failed || (w->frames > 0 && w->frame >= w->frames) ? w->hide() : w->redraw();
        },
        &window);
    Fl::run();
    return window.failed ? std::fprintf(stderr, "%s\n", zox_last_error()), 1 : 0;
}
