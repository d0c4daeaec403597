// Choosing local lights per mesh, and giving them to GL_LIGHT1..3 when drawing.
#include "unit_fixture.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

using zox_test::pixel_near;
using zox_test::read_pixel;
using zox_test::rgba;

namespace {

zox_light light_at(float x, float y, float z, float range) {
    zox_light l;
    l.pos = zox_point(x, y, z);
    l.range = range;
    return l;
}

// A mesh whose box has centre (0, 0, 0) and the given radius (a cube of side 2r).
zox_mesh ball(float r) { return make_mesh({vertex(-r, -r, -r), vertex(r, r, r), vertex(r, -r, r)}, {face(0, 1, 2)}); }

}  // namespace

class LocalLights : public zox_test::GLTest {
protected:
    void load(float radius) { ASSERT_TRUE(unit.prepare(one_mesh_model(ball(radius)))); }
    void choose(bool first, const std::vector<zox_light>& list) { unit.set_local_light(first, &list, rot, place); }
    std::vector<const zox_light*> set(bool first) {
        const zox_light* const* s = first ? unit.mesh().lights : unit.mesh().bump_lights;
        return {s[0], s[1], s[2]};
    }

    test_unit unit;
    zox_matrix3 rot;
    zox_point place;
};

TEST_F(LocalLights, NearestFirstForTheFirstSetLastInArrayOrderForTheSecond) {
    load(0);
    const std::vector<zox_light> lights{light_at(5, 0, 0, 100), light_at(0, 1, 0, 100), light_at(0, 0, 3, 100),
                                        light_at(-2, 0, 0, 100)};
    choose(true, lights);
    EXPECT_EQ(set(true), (std::vector<const zox_light*>{&lights[1], &lights[3], &lights[2]}));
    choose(false, lights);
    EXPECT_EQ(set(false), (std::vector<const zox_light*>{&lights[3], &lights[2], &lights[1]}));
    EXPECT_EQ(set(true), (std::vector<const zox_light*>{&lights[1], &lights[3], &lights[2]}))
        << "the sets are independent";

    // Ties: the earlier light wins. Fewer eligible lights than slots: null.
    const std::vector<zox_light> two{light_at(0, 2, 0, 100), light_at(2, 0, 0, 100), light_at(50, 0, 0, 10)};
    choose(true, two);
    EXPECT_EQ(set(true), (std::vector<const zox_light*>{&two[0], &two[1], nullptr}));
    choose(false, two);
    EXPECT_EQ(set(false), (std::vector<const zox_light*>{&two[1], &two[0], nullptr}));

    // An empty or missing list clears the set.
    choose(true, {});
    EXPECT_EQ(set(true), (std::vector<const zox_light*>{nullptr, nullptr, nullptr}));
    unit.set_local_light(false, nullptr, rot, place);
    EXPECT_EQ(set(false), (std::vector<const zox_light*>{nullptr, nullptr, nullptr}));
}

TEST_F(LocalLights, RangeRuleWithTheEnclosingSphere) {
    load(1);  // enclosing sphere of radius 1.732
    const struct {
        const char* name;
        zox_light light;
        bool eligible;
        float distance;
    } cases[] = {
        {"distance 8.268 within range 9", light_at(10, 0, 0, 9), true, 10 - 1.732f},
        {"distance 8.268 past range 8", light_at(0, -10, 0, 8), false, 65535},
        {"at the centre, range positive", light_at(0, 0, 0, 0.01f), true, 0},
        {"inside the sphere, range 0", light_at(0.5f, 0, 0, 0), false, 0},
        {"negative range", light_at(0, 0, 0, -1), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<zox_light> list{c.light};
        choose(true, list);
        EXPECT_EQ(set(true)[0] != nullptr, c.eligible);
        choose(false, list);
        EXPECT_EQ(set(false)[0] != nullptr, c.eligible);
        EXPECT_NEAR(unit.dist_from_mesh(&c.light, &unit.mesh()), c.distance, 1e-4f);
    }
}

TEST_F(LocalLights, DistancesAreMeasuredInModelSpace) {
    load(0);
    // World -> model: a quarter turn about y, origin at (100, 0, 0).
    rot = zox_matrix3(0, 0, 1, 0, 1, 0, -1, 0, 0);
    place = zox_point(100, 0, 0);
    const std::vector<zox_light> lights{light_at(100, 0, 5, 6), light_at(1, 0, 0, 6), light_at(98, 0, 0, 6)};
    choose(true, lights);
    // Model positions (-5, 0, 0) at 5, (0, 0, -99) and (0, 0, -2) at 2: the
    // second light is near the model only in world coordinates.
    EXPECT_EQ(set(true), (std::vector<const zox_light*>{&lights[2], &lights[0], nullptr}));
    EXPECT_EQ(lights[0].pos, zox_point(100, 0, 5)) << "lights are not modified";
}

TEST_F(LocalLights, UnitWithoutModelIsSkipped) {
    const std::vector<zox_light> lights{light_at(0, 0, 0, 10)};
    choose(true, lights);  // must not crash
    EXPECT_EQ(unit.mdata, nullptr);
}

class LocalLightsDrawn : public unit_gl_test {};

TEST_F(LocalLightsDrawn, SlotsBecomeLights1To3AtModelSpacePositions) {
    ASSERT_TRUE(unit.prepare(one_mesh_model(quad_mesh(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0), {plain_material(1, 1, 1)})));
    // World -> model: a half turn about x and an origin at (0, 0, -10); the
    // first light sits 0.5 above the quad's centre in model space.
    const zox_matrix3 rot(1, 0, 0, 0, -1, 0, 0, 0, -1);
    const zox_point place(0, 0, -10);
    std::vector<zox_light> lights{light_at(0, 0, -10.5f, 100), light_at(3, 4, -12, 100)};
    const float colours[2][3][4] = {{{0, 0, 0, 1}, {0.5f, 0.75f, 1, 1}, {0, 0, 0, 1}},
                                    {{0.1f, 0.2f, 0.3f, 1}, {0, 0, 0, 1}, {0.4f, 0.5f, 0.6f, 1}}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) {
            lights[i].ambient[k] = colours[i][0][k];
            lights[i].diffuse[k] = colours[i][1][k];
            lights[i].specular[k] = colours[i][2][k];
        }
    unit.set_local_light(true, &lights, rot, place);
    glEnable(GL_LIGHT3);  // an empty slot turns its light off

    glEnable(GL_LIGHTING);
    // The modelview stays the identity, so GL keeps the positions as given.
    EXPECT_EQ(unit.draw(false, nullptr, nullptr, 1, rot, place, false), 2u);
    const zox_point want[2] = {rot * (lights[0].pos - place), rot * (lights[1].pos - place)};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("GL_LIGHT" + std::to_string(i + 1));
        const GLenum id = GLenum(GL_LIGHT1 + i);
        EXPECT_TRUE(glIsEnabled(id));
        float pos[4];
        glGetLightfv(id, GL_POSITION, pos);
        EXPECT_FLOAT_EQ(pos[0], want[i].x);
        EXPECT_FLOAT_EQ(pos[1], want[i].y);
        EXPECT_FLOAT_EQ(pos[2], want[i].z);
        EXPECT_FLOAT_EQ(pos[3], 1);
        const GLenum names[3] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR};
        for (int c = 0; c < 3; ++c) {
            float got[4];
            glGetLightfv(id, names[c], got);
            for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got[k], colours[i][c][k]);
        }
    }
    EXPECT_FALSE(glIsEnabled(GL_LIGHT3));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    EXPECT_EQ(lights[0].pos, zox_point(0, 0, -10.5f));
    EXPECT_EQ(lights[1].pos, zox_point(3, 4, -12));

    // The near light, 0.5 above the centre, lights the quad (the other light has
    // no diffuse colour); lighting is per vertex, and at each corner the angle's
    // cosine is 1 / sqrt(3). From the world position it would be behind the quad
    // and leave it black.
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), rgba{74, 110, 147, 255}, 3));
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

// Through an index the choice is the same as the plain one, light for light,
// for both sets: lights of every range (none, wide, not a number) scattered
// about, units turned and moved every way, and a placement that does not keep
// lengths (the index is then passed over).
TEST_F(LocalLights, AnIndexChoosesWhatThePlainChoiceChooses) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> at(-300, 300), unit_interval(0, 1);
    std::vector<zox_light> lights;
    for (int i = 0; i < 3000; ++i) {
        const float kind = unit_interval(rng);
        const float range = kind < 0.02f ? 5000 : kind < 0.04f ? 0 : kind < 0.05f ? -3 : 2 + 40 * unit_interval(rng);
        lights.push_back(light_at(at(rng), at(rng), at(rng), range));
    }
    lights[17].pos.x = std::nanf("");
    lights[18].range = std::nanf("");
    const zox_light_index index(&lights);
    for (int r = 0; r < 300; ++r) {
        SCOPED_TRACE("placement " + std::to_string(r));
        // A box off the model's origin, so that the centre is carried too.
        const float h = 0.5f + 20 * unit_interval(rng);
        const zox_point c(at(rng) / 10, at(rng) / 10, at(rng) / 10);
        ASSERT_TRUE(
            unit.prepare(one_mesh_model(make_mesh({vertex(c.x - h, c.y - h, c.z - h), vertex(c.x + h, c.y + h, c.z + h),
                                                   vertex(c.x + h, c.y - h, c.z + h)},
                                                  {face(0, 1, 2)}))));
        zox_point axis(at(rng), at(rng), at(rng));
        zox_matrix3 turn(6.28f * unit_interval(rng), axis);
        if (r == 299) turn = turn * 1.5f;  // not a rotation
        const zox_point place(at(rng), at(rng), at(rng));
        for (bool first : {true, false}) {
            unit.set_local_light(first, &lights, turn, place);
            const std::vector<const zox_light*> plain = set(first);
            unit.set_local_light(first, index, turn, place);
            ASSERT_EQ(set(first), plain) << (first ? "nearest" : "last in order");
        }
    }
    // An index of no list chooses none.
    unit.set_local_light(true, zox_light_index(), rot, place);
    EXPECT_EQ(set(true), std::vector<const zox_light*>({nullptr, nullptr, nullptr}));
}
