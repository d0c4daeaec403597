/*
 * Builds the geometry and materials of the sample scene's models in code. Each public function
 * fills a write3ds::model: textured makes the materials, a builder collects each mesh, and the
 * finished meshes are copied into the result. A mesh refers to its material by name, so the string
 * given to a builder must match one given to textured. Quads do not share vertices, which lets
 * neighbouring faces carry their own texture coordinates.
 */
#include "models.h"

#include <cmath>
#include <stdexcept>

namespace sample {

namespace {

struct vec {
    float x, y, z;
};

vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Right-handed: for a, b, c counter-clockwise to the viewer, cross(b - a, c - a) points towards
// the viewer. The winding test in statue rests on this.
vec cross(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Collects one mesh: vertices with texture coordinates, and triangles.
struct builder {
    write3ds::mesh m;

    builder(const char* object, const char* material) {
        m.object = object;
        m.material = material;
    }

    // Appends without looking for duplicates and returns the new vertex's index. Positions hold
    // three floats a vertex, so size / 3 is the next index; the limit keeps it within the 16 bits
    // a face stores.
    uint16_t vertex(vec p, float u, float t) {
        const size_t n = m.positions.size() / 3;
        if (n >= 65535) throw std::length_error("make_sample: too many vertices in one mesh");
        m.positions.insert(m.positions.end(), {p.x, p.y, p.z});
        // t grows up the picture, from its bottom row, as 3DS files hold it.
        m.texcoords.insert(m.texcoords.end(), {u, t});
        return uint16_t(n);
    }
    void tri(uint16_t a, uint16_t b, uint16_t c) { m.faces.insert(m.faces.end(), {a, b, c}); }

    // p0..p3 counter-clockwise seen from outside, starting bottom left; the
    // texture spans (0, 0) .. (su, sv).
    void quad(vec p0, vec p1, vec p2, vec p3, float su, float sv) {
        // Cut along the diagonal p0-p2; both triangles keep the counter-clockwise order of the
        // corners.
        const uint16_t a = vertex(p0, 0, 0), b = vertex(p1, su, 0), c = vertex(p2, su, sv), d = vertex(p3, 0, sv);
        tri(a, b, c);
        tri(a, c, d);
    }
};

write3ds::material textured(const char* name, const char* map, write3ds::rgb diffuse, int specular) {
    write3ds::material mat;
    mat.name = name;
    mat.has_ambient = mat.has_diffuse = mat.has_specular = true;
    // Ambient is 60% of the diffuse colour, truncated: a diffuse red of 200 gives 120. A caller
    // wanting another balance overwrites it afterwards, as tree does.
    mat.ambient = {uint8_t(diffuse.r * 0.6), uint8_t(diffuse.g * 0.6), uint8_t(diffuse.b * 0.6)};
    mat.diffuse = diffuse;
    mat.specular = {uint8_t(specular), uint8_t(specular), uint8_t(specular)};
    mat.shininess = 43;       // a highlight exponent of about 20
    mat.shin_strength = 100;  // of the full specular colour
    mat.transparency = 0;     // diffuse alpha 1: opaque
    if (map) mat.map = map;
    return mat;
}

// Vertical box sides (no top or bottom) from y0 to y1, half sizes hx, hz, the
// texture running a metre per `per` along every side.
void box_sides(builder& b, float hx, float hz, float y0, float y1, float per) {
    // Texture repeats, not metres: the house front is 6 m wide and 3.5 m high with per = 2, so w =
    // 3 and h = 1.75.
    const float h = (y1 - y0) / per, w = 2 * hx / per, d = 2 * hz / per;
    b.quad({-hx, y0, hz}, {hx, y0, hz}, {hx, y1, hz}, {-hx, y1, hz}, w, h);
    b.quad({hx, y0, -hz}, {-hx, y0, -hz}, {-hx, y1, -hz}, {hx, y1, -hz}, w, h);
    b.quad({hx, y0, hz}, {hx, y0, -hz}, {hx, y1, -hz}, {hx, y1, hz}, d, h);
    b.quad({-hx, y0, -hz}, {-hx, y0, hz}, {-hx, y1, hz}, {-hx, y1, -hz}, d, h);
}

}  // namespace

write3ds::model house() {
    write3ds::model out;
    out.materials.push_back(textured("brick", "brick.tga", {235, 225, 215}, 20));
    out.materials.push_back(textured("roof", "roof.tga", {235, 225, 215}, 30));
    out.materials.push_back(textured("wood", nullptr, {105, 70, 40}, 20));
    out.materials.push_back(textured("glass", nullptr, {40, 55, 80}, 200));

    const float hx = 3, hz = 2.5f, wall = 3.5f, apex = 5.5f;
    builder walls("walls", "brick");
    box_sides(walls, hx, hz, 0, wall, 2);
    // Gables at both ends of the ridge, which runs along x.
    for (int side = -1; side <= 1; side += 2) {
        // side flips x and z together, so a stays the bottom left corner seen from outside at both
        // ends and the winding holds. t starts at wall / 2, where box_sides stopped, so the brick
        // courses run on into the gable.
        const float x = side * hx;
        const uint16_t a = walls.vertex({x, wall, side * hz}, 0, wall / 2);
        const uint16_t b = walls.vertex({x, wall, -side * hz}, 2 * hz / 2, wall / 2);
        const uint16_t c = walls.vertex({x, apex, 0}, hz / 2, apex / 2);
        walls.tri(a, b, c);
    }
    builder roof("roof", "roof");
    // The roof overhangs by 0.4 m. Its planes must clear the gables: above the wall line, at z =
    // 2.5, a plane is at about 3.62 against a wall top of 3.5, and the ridge is 0.1 above the
    // apex.
    const float ex = hx + 0.4f, ez = hz + 0.4f, eave = wall - 0.2f, ridge = apex + 0.1f;
    // Length of the roof plane from eave to ridge, at one repeat per 3 m: hypot(2.3, 2.9) is about
    // 3.7 m, or 1.23 repeats.
    const float slope = std::hypot(ridge - eave, ez) / 3;
    roof.quad({-ex, eave, ez}, {ex, eave, ez}, {ex, ridge, 0}, {-ex, ridge, 0}, 2 * ex / 3, slope);
    roof.quad({ex, eave, -ez}, {-ex, eave, -ez}, {-ex, ridge, 0}, {ex, ridge, 0}, 2 * ex / 3, slope);
    builder door("door", "wood");
    // Door and windows stand 2 cm in front of the wall; in the same plane they would flicker
    // against the bricks.
    const float front = hz + 0.02f;
    door.quad({-0.6f, 0, front}, {0.6f, 0, front}, {0.6f, 2.1f, front}, {-0.6f, 2.1f, front}, 1, 1);
    builder windows("windows", "glass");
    for (int side = -1; side <= 1; side += 2)
        for (float x0 : {-2.3f, 1.3f}) {
            const float z = side * front, x1 = x0 + 1.0f;
            // Seen from behind the house, left is the larger x, so the ends swap on the back wall:
            // the window from -2.3 to -1.3 starts at -1.3 there.
            const float a = side > 0 ? x0 : x1, b = side > 0 ? x1 : x0;
            windows.quad({a, 1.2f, z}, {b, 1.2f, z}, {b, 2.2f, z}, {a, 2.2f, z}, 1, 1);
        }
    out.meshes = {walls.m, roof.m, door.m, windows.m};
    return out;
}

write3ds::model monument() {
    write3ds::model out;
    write3ds::material stone = textured("stone", "stone.tga", {235, 230, 220}, 70);
    stone.bump_map = "stone_normal.tga";
    out.materials.push_back(stone);

    builder b("obelisk", "stone");
    const float base = 1.6f, top_of_base = 1.0f, foot = 1.0f, neck = 0.7f, shaft = 8.0f, tip = 9.3f;
    box_sides(b, base, base, 0, top_of_base, 2);
    b.quad({-base, top_of_base, base}, {base, top_of_base, base}, {base, top_of_base, -base},
           {-base, top_of_base, -base}, 2 * base / 2, 2 * base / 2);
    // The tapered shaft: each side from the foot's corners to the neck's.
    const vec corners[4][2] = {{{-1, 0, 1}, {1, 0, 1}},
                               {{1, 0, -1}, {-1, 0, -1}},
                               {{1, 0, 1}, {1, 0, -1}},
                               {{-1, 0, -1}, {-1, 0, 1}}};
    const float h = (shaft - top_of_base) / 2;
    // Each entry holds the left and right corner of one side seen from outside, as unit signs
    // scaled by foot below and by neck above.
    for (const auto& c : corners) {
        const vec p0{c[0].x * foot, top_of_base, c[0].z * foot}, p1{c[1].x * foot, top_of_base, c[1].z * foot};
        const vec p2{c[1].x * neck, shaft, c[1].z * neck}, p3{c[0].x * neck, shaft, c[0].z * neck};
        // Insets the top edge in the texture as the taper does in space, so the stones are not
        // squeezed: u runs 0 to 1 at the foot and 0.15 to 0.85 at the neck, 0.7 repeats for 1.4 m.
        const float in = (foot - neck) / 2;
        const uint16_t a = b.vertex(p0, 0, 0), q = b.vertex(p1, foot, 0), r = b.vertex(p2, foot - in, h),
                       s = b.vertex(p3, in, h);
        b.tri(a, q, r);
        b.tri(a, r, s);
        // The tip repeats the neck corners as new vertices because its u starts at 0, not at in. t
        // carries on from h, so the courses continue up to the point.
        const uint16_t t0 = b.vertex(p3, 0, h), t1 = b.vertex(p2, neck, h),
                       t2 = b.vertex({0, tip, 0}, neck / 2, h + (tip - shaft) / 2);
        b.tri(t0, t1, t2);
    }
    out.meshes = {b.m};
    return out;
}

write3ds::model statue() {
    write3ds::model out;
    write3ds::material bronze = textured("bronze", nullptr, {200, 135, 60}, 255);
    bronze.shininess = 53;  // a tighter highlight: an exponent of about 40
    out.materials.push_back(bronze);
    out.materials.push_back(textured("marble", nullptr, {215, 212, 205}, 40));

    // Rings of five points, each turned a little further: Loop subdivision
    // makes a smooth twisted spire of it.
    builder fig("spire", "bronze");
    const float pedestal = 1.2f;
    const float ring_y[] = {0.1f, 0.9f, 1.7f, 2.5f, 3.2f};
    const float ring_r[] = {0.55f, 1.25f, 0.65f, 1.0f, 0.35f};
    const int rings = 5, around = 5;
    const vec centre{0, pedestal + 1.7f, 0};
    std::vector<vec> pts;
    for (int k = 0; k < rings; ++k)
        for (int i = 0; i < around; ++i) {
            // Neighbours on a ring are 72 degrees apart, and each ring is turned 0.55 radians,
            // about 32 degrees, past the one below.
            const float a = 6.2831853f * float(i) / around + 0.55f * float(k);
            pts.push_back({ring_r[k] * std::cos(a), pedestal + ring_y[k], ring_r[k] * std::sin(a)});
        }
    // This point lies 5 cm below the pedestal's top face, so the spire is sunk into it and shows
    // no gap.
    pts.push_back({0, pedestal - 0.05f, 0});  // bottom
    pts.push_back({0, pedestal + 4.1f, 0});   // top
    // pts is copied into fig in order, starting from an empty mesh, so one index serves both: 0 to
    // 24 for the rings, 25 for bottom, 26 for top.
    const uint16_t bottom = uint16_t(rings * around), top = uint16_t(bottom + 1);
    for (const vec& p : pts) fig.vertex(p, 0, 0);
    // Every face turned to face away from the centre the spire is built round.
    auto face = [&](uint16_t a, uint16_t b, uint16_t c) {
        const vec n = cross(pts[b] - pts[a], pts[c] - pts[a]);
        const vec mid{(pts[a].x + pts[b].x + pts[c].x) / 3, (pts[a].y + pts[b].y + pts[c].y) / 3,
                      (pts[a].z + pts[b].z + pts[c].z) / 3};
        // Swapping two corners reverses the winding. The sign is right only while the centre lies
        // behind the plane of the face, so check this when changing the ring radii or heights.
        if (dot(n, mid - centre) < 0) std::swap(b, c);
        fig.tri(a, b, c);
    };
    for (int k = 0; k + 1 < rings; ++k)
        for (int i = 0; i < around; ++i) {
            // The modulo closes the ring: for k = 1, i = 4 the corners are a = 9, b = 5, c = 10, d
            // = 14.
            const uint16_t a = uint16_t(k * around + i), b = uint16_t(k * around + (i + 1) % around);
            const uint16_t c = uint16_t(b + around), d = uint16_t(a + around);
            face(a, b, c);
            face(a, c, d);
        }
    for (int i = 0; i < around; ++i) {
        face(bottom, uint16_t(i), uint16_t((i + 1) % around));
        face(top, uint16_t((rings - 1) * around + i), uint16_t((rings - 1) * around + (i + 1) % around));
    }
    builder ped("pedestal", "marble");
    box_sides(ped, 0.8f, 0.8f, 0, pedestal, 1);
    ped.quad({-0.8f, pedestal, 0.8f}, {0.8f, pedestal, 0.8f}, {0.8f, pedestal, -0.8f}, {-0.8f, pedestal, -0.8f}, 1, 1);
    // The spire must stay first, since it is the mesh meant for subdivision.
    out.meshes = {fig.m, ped.m};
    return out;
}

write3ds::model tree() {
    write3ds::model out;
    write3ds::material leaves = textured("leaves", "tree.tga", {235, 235, 235}, 0);
    leaves.ambient = {170, 170, 170};
    out.materials.push_back(leaves);
    builder b("tree", "leaves");
    // 4 x 8 m has the same proportions as the 64 x 128 picture, so the tree is not stretched.
    b.quad({-2, 0, 0}, {2, 0, 0}, {2, 8, 0}, {-2, 8, 0}, 1, 1);
    out.meshes = {b.m};
    return out;
}

}  // namespace sample
