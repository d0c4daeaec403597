// Reading the scene file: pugixml for the viewer's elements, the library's own
// XML reader for the camera. Every value is checked here, so that the viewer
// never starts drawing a scene it cannot show.
#include "scene_file.h"

#include "input_file.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <new>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

// Raised through the reader with the message for the user; caught in read_scene.
struct scene_error {
    // Complete as it stands, with file name and, where known, line; read_scene passes it on
    // unchanged.
    std::string text;
};

// Walks one parsed document and fills a scene from it. The reader itself keeps just what messages
// need, the file's name and its line ends; all results go to the scene handed to read. The first
// bad value throws a scene_error and ends the walk, so the code after a check can rely on it.
class scene_reader {
public:
    scene_reader(const std::string& name, const std::string& text) : name_(name) {
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') newlines_.push_back(i);
    }

    void read(pugi::xml_node root, scene& out);

private:
    int line_of(const pugi::xml_node& node) const;
    // Because it never returns, callers need no return after it: flag ends in a call to fail, and
    // need may use its attribute right after the test.
    [[noreturn]] void fail(const pugi::xml_node& node, const std::string& what) const;

    // Every attribute of node must be in `known`.
    void check_attributes(const pugi::xml_node& node, std::initializer_list<const char*> known) const;
    void check_no_children(const pugi::xml_node& node) const;
    const char* need(const pugi::xml_node& node, const char* attr) const;

    // Takes the text apart from the node because it is not always a whole attribute: vector passes
    // one of three pieces, and read_camera passes an element's text with an empty attr, which
    // drops the "name: " prefix from the message.
    float number(const pugi::xml_node& node, const char* attr, const char* text) const;
    // Both bounds are inclusive. The default is returned without a range test, which read_path
    // uses to tell a missing attribute from a given one.
    float number_in(const pugi::xml_node& node, const char* attr, float def, float lo, float hi) const;
    int integer_in(const pugi::xml_node& node, const char* attr, int def, int lo, int hi) const;
    zox_point vector(const pugi::xml_node& node, const char* attr, const zox_point& def) const;
    zox_point colour(const pugi::xml_node& node, const char* attr, const zox_point& def) const;
    bool flag(const pugi::xml_node& node, const char* attr, bool def) const;

    void read_camera(const pugi::xml_node& node);
    void read_terrain(const pugi::xml_node& node, scene& out);
    void read_model(const pugi::xml_node& node, scene& out);
    void read_light(const pugi::xml_node& node, scene& out);
    void read_path(const pugi::xml_node& node, scene& out);
    void read_hud(const pugi::xml_node& node, scene& out);

    std::string name_;
    // Offsets of the file's line ends: a line number is one search away, where
    // counting from the start for every element made large files quadratic.
    std::vector<size_t> newlines_;
};

std::string quoted(const char* s) { return std::string("\"") + s + "\""; }

// An element's text without the white space around it, as the library reads it.
std::string trimmed(const pugi::xml_node& node) {
    std::string t = node.text().get();
    // For " 45\n" the first kept character is at 1 and the last at 2, which gives "45". Text of
    // nothing but white space becomes empty, and number then reports it as not a number.
    const size_t b = t.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    return t.substr(b, t.find_last_not_of(" \t\r\n") - b + 1);
}

int scene_reader::line_of(const pugi::xml_node& node) const {
    // pugixml gives a negative offset when it cannot tell where the node came from; fail then
    // leaves the line number out of the message.
    const ptrdiff_t at = node.offset_debug();
    if (at < 0) return 0;
    return 1 + int(std::lower_bound(newlines_.begin(), newlines_.end(), size_t(at)) - newlines_.begin());
}

void scene_reader::fail(const pugi::xml_node& node, const std::string& what) const {
    std::string msg = name_;
    const int line = line_of(node);
    if (line > 0) msg += ":" + std::to_string(line);
    msg += ": <" + std::string(node.name()) + ">: " + what;
    throw scene_error{msg};
}

// An empty list means that the element may have no attributes at all. Since unknown names are
// errors, a misspelt optional attribute is reported instead of quietly leaving its default in
// force, and a new attribute has to be added to the caller's list too.
void scene_reader::check_attributes(const pugi::xml_node& node, std::initializer_list<const char*> known) const {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        bool ok = false;
        for (const char* k : known) ok = ok || std::strcmp(a.name(), k) == 0;
        if (!ok) fail(node, "unknown attribute " + quoted(a.name()));
    }
}

// Indentation between tags does not trip this: under parse_default pugixml drops text that is
// white space alone. An inner element is reported at its own line, stray text at the line of the
// element that holds it.
void scene_reader::check_no_children(const pugi::xml_node& node) const {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) fail(c, "unknown element inside <" + std::string(node.name()) + ">");
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            fail(node, "unexpected text " + quoted(c.value()));
    }
}

// Tests for presence alone: file="" passes, so callers that need a name check for an empty one
// themselves. The pointer belongs to the document and is good for as long as that lives.
const char* scene_reader::need(const pugi::xml_node& node, const char* attr) const {
    const pugi::xml_attribute a = node.attribute(attr);
    if (!a) fail(node, std::string("needs a ") + attr + " attribute");
    return a.value();
}

// Whether a and b are parallel (or one is zero): |a x b|^2 <= eps |a|^2 |b|^2,
// in double precision so that coordinates far from the origin do not overflow.
bool parallel(const zox_point& a, const zox_point& b, double eps) {
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    // |a x b|^2 is |a|^2 |b|^2 times the squared sine of the angle, so eps bounds that square
    // whatever the lengths are: 1e-12 means about a millionth of a radian. With a zero vector both
    // sides are 0, and <= makes the answer true.
    return cx * cx + cy * cy + cz * cz <= eps * (ax * ax + ay * ay + az * az) * (bx * bx + by * by + bz * bz);
}

// The whole text must be one finite number in the C locale's notation.
float scene_reader::number(const pugi::xml_node& node, const char* attr, const char* text) const {
    // Made once, at the first call, and kept for the life of the process. Without it a locale with
    // a decimal comma would stop strtod at the point in "0.5". If it cannot be made, plain strtod
    // takes over.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    char* end = nullptr;
    errno = 0;
    const double v = c_locale ? strtod_l(p, &end, c_locale) : strtod(p, &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
    const std::string what = (*attr ? std::string(attr) + ": " : std::string()) + quoted(text);
    // end == p means that no digits were found, as for an empty text; a character left at end
    // means something follows the number, as in "3px". Infinity passes this test and is caught by
    // the bound below.
    if (end == p || !end || *end || std::isnan(v)) fail(node, what + " is not a number");
    // Larger numbers are no place in a scene, and their squares would not be
    // numbers any more.
    if (!(std::fabs(v) <= 1e30)) fail(node, what + " is beyond the bound of 1e30 either way");
    // A value too small for a float becomes 0 here, so callers that test for "greater than 0" test
    // what will really be used.
    return float(v);
}

float scene_reader::number_in(const pugi::xml_node& node, const char* attr, float def, float lo, float hi) const {
    const pugi::xml_attribute a = node.attribute(attr);
    if (!a) return def;
    const float v = number(node, attr, a.value());
    if (v < lo || v > hi) {
        char range[96];
        std::snprintf(range, sizeof range, " is outside %g .. %g", double(lo), double(hi));
        fail(node, std::string(attr) + ": " + quoted(a.value()) + range);
    }
    return v;
}

// Parsed as a number first, so "3.0" and "1e1" are accepted as 3 and 10 while "2.5" is refused. A
// float holds each whole number exactly just up to 16777216, so hi must not go beyond that.
int scene_reader::integer_in(const pugi::xml_node& node, const char* attr, int def, int lo, int hi) const {
    const pugi::xml_attribute a = node.attribute(attr);
    if (!a) return def;
    const float v = number(node, attr, a.value());
    if (v != std::floor(v) || v < float(lo) || v > float(hi))
        fail(node, std::string(attr) + ": " + quoted(a.value()) + " is not a whole number from " + std::to_string(lo) +
                       " to " + std::to_string(hi));
    return int(v);
}

zox_point scene_reader::vector(const pugi::xml_node& node, const char* attr, const zox_point& def) const {
    const pugi::xml_attribute a = node.attribute(attr);
    if (!a) return def;
    // Split on white space: exactly three numbers.
    std::vector<std::string> parts;
    std::string cur;
    for (const char* p = a.value();; ++p) {
        // The terminating zero counts as a separator too, so that the last number is stored before
        // the loop ends. Empty pieces are skipped: "1  2 3 " still gives three parts, "1 2" gives
        // two and fails, and "1,2,3" is a single part and fails as well.
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == 0) {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
            if (*p == 0) break;
        } else {
            cur += *p;
        }
    }
    if (parts.size() != 3) fail(node, std::string(attr) + ": " + quoted(a.value()) + " is not three numbers");
    zox_point v;
    for (unsigned i = 0; i < 3; ++i) v[i] = number(node, attr, parts[i].c_str());
    return v;
}

// The range test runs on the default as well, so a caller's default must itself lie in 0 .. 1.
zox_point scene_reader::colour(const pugi::xml_node& node, const char* attr, const zox_point& def) const {
    const zox_point c = vector(node, attr, def);
    for (unsigned i = 0; i < 3; ++i)
        if (c[i] < 0 || c[i] > 1)
            fail(node,
                 std::string(attr) + ": " + quoted(node.attribute(attr).value()) + " has a component outside 0 .. 1");
    return c;
}

// The comparison is exact: "True", "1" and "yes" are errors, not false.
bool scene_reader::flag(const pugi::xml_node& node, const char* attr, bool def) const {
    const pugi::xml_attribute a = node.attribute(attr);
    if (!a) return def;
    if (std::strcmp(a.value(), "true") == 0) return true;
    if (std::strcmp(a.value(), "false") == 0) return false;
    fail(node, std::string(attr) + ": " + quoted(a.value()) + " is neither true nor false");
}

void set_rgba(float* dst, const zox_point& c) {
    dst[0] = c.x;
    dst[1] = c.y;
    dst[2] = c.z;
    dst[3] = 1;
}

// The camera itself is applied by the library; here its elements are checked,
// so that a value the library would take as 0 or ignore is reported instead.
void scene_reader::read_camera(const pugi::xml_node& node) {
    check_attributes(node, {});
    // have_lookat means that a <lookat> still waits for its <up>, not that one was seen at some
    // time: <up> clears it again.
    bool have_near = false, have_far = false, have_fovy = false, have_lookat = false;
    float near_plane = 0, far_plane = 0;
    zox_point position, target;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            fail(node, "unexpected text " + quoted(c.value()));
        if (c.type() != pugi::node_element) continue;
        const std::string n = c.name();
        check_attributes(c, {});
        if (n == "type" || n == "near" || n == "far" || n == "fovy")
            for (pugi::xml_node t = c.first_child(); t; t = t.next_sibling())
                if (t.type() == pugi::node_element) fail(t, "unknown element inside <" + n + ">");
        if (n == "type") {
            const std::string t = trimmed(c);
            if (t != "CAM_GROUND" && t != "CAM_AIR" && t != "CAM_SEM_AIR")
                fail(c, quoted(t.c_str()) + " is not CAM_GROUND, CAM_AIR or CAM_SEM_AIR");
        } else if (n == "near" || n == "far" || n == "fovy") {
            const float v = number(c, "", trimmed(c).c_str());
            if (n == "near") {
                if (v <= 0) fail(c, "must be greater than 0");
                near_plane = v;
                have_near = true;
            } else if (n == "far") {
                far_plane = v;
                have_far = true;
            } else {
                if (v <= 0 || v >= 180) fail(c, "must be between 0 and 180 degrees");
                have_fovy = true;
            }
        } else if (n == "position" || n == "lookat" || n == "up") {
            zox_point p;
            int count = 0;
            for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling()) {
                // The three elements count by position, and their names are not looked at. Text
                // directly inside the point fails here, so "0 1 0" without inner elements is
                // refused.
                if (k.type() != pugi::node_element) fail(c, "must hold three elements (x, y, z) and nothing else");
                // Must come before the store below, which would otherwise write a fourth component
                // into p.
                if (count == 3) fail(c, "has more than three elements");
                for (pugi::xml_node t = k.first_child(); t; t = t.next_sibling())
                    if (t.type() == pugi::node_element) fail(t, "unknown element inside a point");
                check_attributes(k, {});
                p[unsigned(count++)] = number(k, "", trimmed(k).c_str());
            }
            if (count != 3) fail(c, "has " + std::to_string(count) + " elements instead of three");
            if (n == "position") {
                position = p;
            } else if (n == "lookat") {
                target = p;
                have_lookat = true;
            } else {
                // The library turns the camera when it meets <up>, towards the
                // target read so far.
                if (!have_lookat) fail(c, "must come after <lookat>");
                const zox_point dir = target - position;
                // Tested apart from the next line, though parallel is true for a zero direction
                // too: this way the message names the real cause.
                if (dir.len2() == 0) fail(c, "the camera looks at its own position");
                // Example: from (0, 0, 0) towards (0, 5, 0) with up (0, 1, 0) the cross product is
                // zero, and no sideways direction could be derived for the camera.
                if (parallel(dir, p, 1e-12)) fail(c, "is parallel to the viewing direction (or zero)");
                // The pair is complete. Another <up> now needs a <lookat> of its own before it.
                have_lookat = false;
            }
        } else {
            fail(c, "unknown element inside <camera>");
        }
    }
    // Catches a <lookat> that came last, or whose <up> stood before it.
    if (have_lookat) fail(node, "<lookat> needs an <up> after it");
    if (!have_near || !have_far || !have_fovy) fail(node, "needs <near>, <far> and <fovy>");
    if (far_plane <= near_plane) fail(node, "<far> must be greater than <near>");
}

// Sets present, which read_model and read_light consult for ground="true"; the terrain therefore
// has to stand before them in the file.
void scene_reader::read_terrain(const pugi::xml_node& node, scene& out) {
    if (out.terrain.present) fail(node, "a scene has at most one terrain");
    check_attributes(node, {"heightmap", "texture", "threshold", "position", "octree"});
    check_no_children(node);
    scene_terrain& t = out.terrain;
    t.present = true;
    t.line = line_of(node);
    t.heightmap = need(node, "heightmap");
    if (t.heightmap.empty()) fail(node, "heightmap: the name is empty");
    // Optional: for a missing attribute pugixml returns an empty string, so the texture name is
    // then empty.
    t.texture = node.attribute("texture").value();
    t.threshold = number_in(node, "threshold", 4, 0, 255);
    t.position = vector(node, "position", zox_point::ZERO);
    t.octree = flag(node, "octree", false);
}

// Builds the model in a local and appends it as the last step, once all checks have passed.
// levels[0] is the model's own file, and each <lod> child adds one more in file order. The rules
// that join several attributes, such as octree with billboard, come at the end because they need
// the levels counted.
void scene_reader::read_model(const pugi::xml_node& node, scene& out) {
    check_attributes(node, {"file", "subdivide", "position", "rotate", "scale", "ground", "billboard", "octree", "cull",
                            "local_lights"});
    scene_model m;
    m.line = line_of(node);
    scene_level level0;
    level0.file = need(node, "file");
    if (level0.file.empty()) fail(node, "file: the name is empty");
    level0.subdivide = integer_in(node, "subdivide", 0, 0, SCENE_MAX_SUBDIVIDE);
    m.levels.push_back(level0);
    m.position = vector(node, "position", zox_point::ZERO);
    m.rotate = vector(node, "rotate", zox_point::ZERO);
    m.scale = vector(node, "scale", zox_point::ONE);
    if (m.scale.x <= 0 || m.scale.y <= 0 || m.scale.z <= 0) fail(node, "scale: every component must be greater than 0");
    m.ground = flag(node, "ground", false);
    m.octree = flag(node, "octree", false);
    m.cull = flag(node, "cull", true);
    m.local_lights = flag(node, "local_lights", false);
    // Without the attribute the model keeps the billboard value it was constructed with.
    if (const pugi::xml_attribute b = node.attribute("billboard")) {
        const std::string kind = b.value();
        if (kind == "cylindrical")
            m.billboard = billboard_kind::cylindrical;
        else if (kind == "spherical")
            m.billboard = billboard_kind::spherical;
        else if (kind != "none")
            fail(node, "billboard: " + quoted(b.value()) + " is not none, cylindrical or spherical");
    }
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            fail(node, "unexpected text " + quoted(c.value()));
        if (c.type() != pugi::node_element) continue;
        if (std::strcmp(c.name(), "lod") != 0) fail(c, "unknown element inside <model>");
        // The model's own file is one of the three, so at most two <lod> elements fit.
        if (m.levels.size() == 3) fail(c, "a model has at most three levels of detail");
        check_attributes(c, {"file", "subdivide"});
        check_no_children(c);
        scene_level level;
        level.file = need(c, "file");
        if (level.file.empty()) fail(c, "file: the name is empty");
        level.subdivide = integer_in(c, "subdivide", 0, 0, SCENE_MAX_SUBDIVIDE);
        m.levels.push_back(level);
    }
    // Elements are read in file order, so a terrain further down has not been seen yet and does
    // not count.
    if (m.ground && !out.terrain.present) fail(node, "ground: needs a <terrain> before the model");
    if (m.octree && m.levels.size() > 1) fail(node, "a model with levels of detail cannot join the octree");
    if (m.octree && m.billboard != billboard_kind::none) fail(node, "a billboard cannot join the octree");
    out.models.push_back(m);
}

// Common attributes are read first, then kind decides where the light goes: a main light fills the
// scene's single slot and may have neither range nor ground, while a local light must have a range
// and joins the list. Left out, ambient and specular are black and diffuse is white.
void scene_reader::read_light(const pugi::xml_node& node, scene& out) {
    check_attributes(node, {"kind", "position", "ambient", "diffuse", "specular", "range", "ground"});
    check_no_children(node);
    const std::string kind = need(node, "kind");
    zox_light l;
    l.pos = vector(node, "position", zox_point::ZERO);
    if (!node.attribute("position")) fail(node, "needs a position attribute");
    set_rgba(l.ambient, colour(node, "ambient", zox_point::ZERO));
    set_rgba(l.diffuse, colour(node, "diffuse", zox_point::ONE));
    set_rgba(l.specular, colour(node, "specular", zox_point::ZERO));
    const bool ground = flag(node, "ground", false);
    if (ground && !out.terrain.present) fail(node, "ground: needs a <terrain> before the light");
    if (kind == "main") {
        if (node.attribute("range")) fail(node, "range: only a local light has a range");
        if (ground) fail(node, "ground: only a local light stands on the ground");
        if (out.has_main_light) fail(node, "a scene has at most one main light");
        out.has_main_light = true;
        l.range = 0;
        out.main_light = l;
    } else if (kind == "local") {
        if (!node.attribute("range")) fail(node, "needs a range attribute");
        // The default of 0 is not reached, as the line above has made sure that the attribute is
        // there.
        l.range = number_in(node, "range", 0, 1e-3f, 1e6f);
        scene_light sl;
        sl.light = l;
        sl.ground = ground;
        sl.line = line_of(node);
        out.lights.push_back(sl);
    } else {
        fail(node, "kind: " + quoted(kind.c_str()) + " is neither main nor local");
    }
}

// path_frames serves as the mark that a path was read: it is 0 before and at least 1 afterwards,
// so a second <path> is noticed without a separate flag.
void scene_reader::read_path(const pugi::xml_node& node, scene& out) {
    if (out.path_frames) fail(node, "a scene has at most one path");
    check_attributes(node, {"frames"});
    // 0 lies outside the allowed range and so can only be the default: the next line reads it as a
    // missing attribute, while a written frames="0" already fails in here.
    out.path_frames = integer_in(node, "frames", 0, 1, SCENE_MAX_FRAMES);
    if (!out.path_frames) fail(node, "needs a frames attribute");
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            fail(node, "unexpected text " + quoted(c.value()));
        if (c.type() != pugi::node_element) continue;
        if (std::strcmp(c.name(), "key") != 0) fail(c, "unknown element inside <path>");
        check_attributes(c, {"position", "lookat"});
        check_no_children(c);
        // Called for their check, not their value: without them vector would quietly put the
        // origin in place of a missing attribute.
        need(c, "position");
        need(c, "lookat");
        scene_key k;
        k.position = vector(c, "position", zox_point::ZERO);
        k.lookat = vector(c, "lookat", zox_point::ZERO);
        // The path keeps the world's up direction: a key must not look
        // straight up or down.
        // In double precision: the squares of coordinates far from the origin
        // are past the largest float.
        const double dx = double(k.lookat.x) - k.position.x, dy = double(k.lookat.y) - k.position.y,
                     dz = double(k.lookat.z) - k.position.z;
        const double across = dx * dx + dz * dz;
        // Refuses views within about 1e-4 radians of the vertical. From (0, 10, 0) to (1, 0, 0)
        // across is 1 against 1e-8 * 101, which passes; from (0, 10, 0) to (0, 0, 0) across is 0,
        // which fails.
        if (across <= 1e-8 * (across + dy * dy) || across + dy * dy == 0)
            fail(c, "looks straight up or down (or at its own position)");
        out.path.push_back(k);
    }
    if (out.path.empty()) fail(node, "needs at least one <key>");
}

void scene_reader::read_hud(const pugi::xml_node& node, scene& out) {
    check_attributes(node, {"show", "font", "size"});
    check_no_children(node);
    out.hud = flag(node, "show", true);
    // Left out, the font keeps the scene's own default; given but empty it is an error.
    if (const pugi::xml_attribute f = node.attribute("font")) {
        if (!*f.value()) fail(node, "font: the name is empty");
        out.hud_font = f.value();
    }
    out.hud_size = integer_in(node, "size", 14, 6, 72);
}

// Goes through the children of <scene> once, in file order, and hands each to its reader. The
// scene must come in freshly constructed: its background serves as the default, and the tests for
// a second terrain, path or main light look at what is already in it.
void scene_reader::read(pugi::xml_node root, scene& out) {
    if (!root || std::strcmp(root.name(), "scene") != 0)
        throw scene_error{name_ + ": the document element must be <scene>"};
    // The parser takes several top-level elements, and the library's camera
    // reader would apply the cameras of all of them, unchecked.
    for (pugi::xml_node n = root.next_sibling(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) fail(n, "the file holds more than one document element");
    check_attributes(root, {"background"});
    out.background = colour(root, "background", out.background);
    bool have_camera = false;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            fail(root, "unexpected text " + quoted(c.value()));
        if (c.type() != pugi::node_element) continue;
        const std::string n = c.name();
        if (n == "camera") {
            if (have_camera) fail(c, "a scene has one camera");
            have_camera = true;
            read_camera(c);
        } else if (n == "terrain") {
            read_terrain(c, out);
        } else if (n == "model") {
            read_model(c, out);
        } else if (n == "light") {
            read_light(c, out);
        } else if (n == "path") {
            read_path(c, out);
        } else if (n == "hud") {
            read_hud(c, out);
        } else {
            fail(c, "unknown element");
        }
    }
    if (!have_camera) fail(root, "needs a <camera>");
}

// "a/b.xml" gives "a", "/b.xml" gives "/" and "b.xml" gives ".", so the result is never empty and
// a name can be joined to it.
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool read_text(const char* path, std::string& text, std::string& error) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!read_input_file(path, uint64_t(SCENE_MAX_BYTES), bytes, why)) {
        // Compares the first 12 characters with read_input_file's wording for a file over the
        // bound. If that wording changes, this has to follow, or the message gains a "cannot read"
        // in front.
        error = why.compare(0, 12, "larger than ") == 0 ? std::string(path) + ": " + why
                                                        : std::string("cannot read ") + path + ": " + why;
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

const char* camera_type_name(zox_camtype t) {
    switch (t) {
    case CAM_GROUND:
        return "CAM_GROUND";
    case CAM_AIR:
        return "CAM_AIR";
    case CAM_SEM_AIR:
        return "CAM_SEM_AIR";
    }
    // Reached when t holds a number that is none of the three enumerators.
    return "CAM_GROUND";
}

// Works in stages, each relying on the one before: read the text, parse it, check it into out,
// then let the library read the camera from the same path. If the text cannot be read or parsed,
// out is left untouched; after a later failure it may be half filled, so callers must go by the
// result.
bool read_scene(const char* path, scene& out, std::string& error) {
    error.clear();
    if (!path) {
        error = "no scene file given";
        return false;
    }
    std::string text;
    if (!read_text(path, text, error)) return false;

    pugi::xml_document doc;
    // load_buffer parses a copy, so text stays as it was read and can serve for counting lines
    // below and in scene_reader.
    const pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), pugi::parse_default);
    if (!r) {
        int line = 1;
        // The parser reports a byte offset; the line is one more than the number of line ends
        // before it.
        for (ptrdiff_t i = 0; i < r.offset && size_t(i) < text.size(); ++i)
            if (text[size_t(i)] == '\n') ++line;
        error = std::string(path) + ":" + std::to_string(line) + ": not well-formed XML: " + r.description();
        return false;
    }

    // Clears what an earlier read left behind, since read takes a terrain, path or main light
    // already in out for a duplicate.
    out = scene();
    out.file = path;
    out.dir = folder_of(path);
    try {
        scene_reader(path, text).read(doc.document_element(), out);
    } catch (const scene_error& e) {
        error = e.text;
        return false;
    } catch (const std::bad_alloc&) {
        error = std::string(path) + ": out of memory";
        return false;
    }

    zox_xmlconfig config;
    // Comes after the reader on purpose: by now the camera's elements have passed read_camera,
    // which reports bad values with a line number.
    if (!config.parse_xmlconfig(path) || !config.get_camera(out.camera)) {
        error = std::string(path) + ": <camera>: the library could not read it: " + zox_last_error();
        return false;
    }
    return true;
}

// Makes the scene that a bare model file lacks: one model without subdivision, one main light and
// an orbiting camera. Just the file's kind is checked here, and its content is not opened. As in
// read_scene, out is untouched if the path is refused.
bool model_scene(const char* path, scene& out, std::string& error) {
    error.clear();
    struct stat st;
    if (::stat(path, &st) != 0) {
        error = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return false;
    }
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (!S_ISREG(st.st_mode)) {
        error = std::string("cannot read ") + path + ": not a regular file";
        return false;
    }
    out = scene();
    out.file = path;
    // The model's textures are searched as the library searches them: in the
    // working folder and its Data/, then beside the model.
    out.dir = ".";
    scene_model m;
    m.levels.push_back(scene_level{path, 0});
    out.models.push_back(m);
    out.has_main_light = true;
    const float ambient[4] = {0.25f, 0.25f, 0.25f, 1}, diffuse[4] = {1, 1, 0.97f, 1},
                specular[4] = {0.35f, 0.35f, 0.35f, 1};
    std::copy(ambient, ambient + 4, out.main_light.ambient);
    std::copy(diffuse, diffuse + 4, out.main_light.diffuse);
    std::copy(specular, specular + 4, out.main_light.specular);
    // Type, field of view and the orbit mark are all that is set for the camera here; its other
    // values stay as the scene constructed them.
    out.camera.camera_type = CAM_AIR;
    out.camera.fovy = 45;
    out.orbit = true;
    return true;
}
