// Material display lists: each list is called and the state it sets read back.
#include "unit_fixture.h"

#include <set>

namespace {

// Texture environment of one texture unit. In a table of expected values a source1 of -1 means
// "not compared".
struct env {
    GLint mode, combine_rgb, source0, source1;
};

// Reads the unit that is active at the time of the call, so callers select the unit first, or rely
// on the list just called having left it selected.
env read_env() {
    env e;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &e.mode);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, &e.combine_rgb);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, &e.source0);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, &e.source1);
    return e;
}

// Both faces carry the material block.
void expect_material_block(const zox_material& m) {
    // The two sides are queried separately because GL stores a material for each; a list that set
    // only GL_FRONT would pass the first round and fail the second.
    for (GLenum side : {GL_FRONT, GL_BACK}) {
        const struct {
            GLenum name;
            const float* want;
        } colours[] = {{GL_AMBIENT, m.ambient},
                       {GL_DIFFUSE, m.diffuse},
                       {GL_SPECULAR, m.specular},
                       {GL_EMISSION, m.emission}};
        for (const auto& c : colours) {
            // No expected colour holds -1, so a query that writes nothing shows up as a mismatch
            // and not as a chance match with zero.
            float got[4] = {-1, -1, -1, -1};
            glGetMaterialfv(side, c.name, got);
            for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got[k], c.want[k]) << "colour 0x" << std::hex << c.name;
        }
        float shininess = -1;
        glGetMaterialfv(side, GL_SHININESS, &shininess);
        EXPECT_FLOAT_EQ(shininess, m.shininess);
    }
}

// The four colours differ from one another and vary between channels, so a list that swaps two of
// them, or two channels of one, is noticed. Texture indices stay as in DEFAULT_MTL; tests that
// want maps set them afterwards.
zox_material rich_material() {
    zox_material m = zox_material::DEFAULT_MTL;
    const float a[4] = {0.1f, 0.2f, 0.3f, 1}, d[4] = {0.7f, 0.6f, 0.5f, 1}, s[4] = {0.25f, 0.5f, 0.75f, 1},
                e[4] = {0.05f, 0, 0.1f, 1};
    for (int k = 0; k < 4; ++k) {
        m.ambient[k] = a[k];
        m.diffuse[k] = d[k];
        m.specular[k] = s[k];
        m.emission[k] = e[k];
    }
    m.shininess = 12;
    return m;
}

}  // namespace

// The tests prepare a one-quad model and mostly call its lists directly, without drawing the quad,
// so what they read back is the state left by the list itself.
class MaterialLists : public unit_gl_test {};

TEST_F(MaterialLists, WithoutColourMapTexturingOffAndTheDiffuseColour) {
    zox_material m = rich_material();
    m.bump_tex = 0;  // ignored without a colour map
    ASSERT_TRUE(unit.prepare(one_mesh_model(quad_mesh(0, 0, 1, 1, 0, 0), {m}, {solid_texture(1, 2, 3)})));
    // The list names are read from the unit's own material; the local m was copied into the model
    // and serves as the source of expected values.
    const zox_material& got = unit.material();
    ASSERT_TRUE(glIsList(got.list));
    EXPECT_EQ(got.bump_list, 0u);
    EXPECT_EQ(got.ambient_list, 0u);

    // Both switches are turned on first, so finding them off afterwards proves that the list turns
    // them off and does not merely inherit a default.
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glCallList(got.list);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    // The current colour matters besides the material block: with lighting off, GL takes a
    // vertex's colour from here and ignores the material.
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.7f);
    EXPECT_FLOAT_EQ(colour[1], 0.6f);
    EXPECT_FLOAT_EQ(colour[2], 0.5f);
    expect_material_block(m);
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(MaterialLists, ColourMapOnUnitZeroModulated) {
    zox_material m = rich_material();
    // Index 1 picks the second texture. With index 0, a list that bound the first texture
    // regardless of the index would pass too.
    m.tex = 1;
    const zox_texture other = solid_texture(0, 0, 0), colour = solid_texture(9, 9, 9);
    ASSERT_TRUE(unit.prepare(one_mesh_model(quad_mesh(0, 0, 1, 1, 0, 0), {m}, {other, colour})));
    const zox_material& got = unit.material();
    EXPECT_EQ(got.bump_list, 0u);
    EXPECT_EQ(got.ambient_list, 0u);

    // Starts from another unit, so the list has to select unit 0 itself. The binding and
    // environment queries below then read unit 0, because they follow the active unit.
    zox_gl::glActiveTexture(GL_TEXTURE2);
    glEnable(GL_BLEND);
    glCallList(got.list);
    EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(GLuint(get_int(GL_TEXTURE_BINDING_2D)), colour.tex_id);
    EXPECT_EQ(read_env().mode, GL_MODULATE);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    expect_material_block(m);
}

// A colour map that failed to load binds texture 0 (texturing has no effect);
// a bump map that failed makes no bump lists at all.
TEST_F(MaterialLists, AFailedColourMapBindsTextureZeroAFailedBumpMapMakesNoBumpLists) {
    zox_material m = plain_material(1, 1, 1);
    m.tex = 0;
    m.bump_tex = 0;
    zox_texture failed;  // what the loader records for a file it could not read
    ASSERT_TRUE(unit.prepare(one_mesh_model(quad_mesh(0, 0, 1, 1, 0, 0), {m}, {failed})));
    const zox_texture some = solid_texture(1, 1, 1);
    // A real texture is bound on unit 0 beforehand; otherwise a binding of 0 could simply mean
    // that the list had bound nothing.
    select_unit(0);
    glBindTexture(GL_TEXTURE_2D, some.tex_id);
    glCallList(unit.material().list);
    EXPECT_EQ(get_int(GL_TEXTURE_BINDING_2D), 0);
    // glIsList(0) is false, so this holds for a name that was never made as well as for one that
    // was deleted.
    EXPECT_FALSE(glIsList(unit.material().bump_list));
    EXPECT_FALSE(glIsList(unit.material().ambient_list));
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(MaterialLists, BumpListsSetUpTheFourUnits) {
    zox_material m = rich_material();
    m.tex = 0;
    m.bump_tex = 1;
    const zox_texture colour = solid_texture(200, 100, 50), bump = solid_texture(127, 127, 255);
    ASSERT_TRUE(unit.prepare(one_mesh_model(quad_mesh(0, 0, 1, 1, 0, 0), {m}, {colour, bump})));
    const zox_material& got = unit.material();
    ASSERT_TRUE(glIsList(got.list));
    ASSERT_TRUE(glIsList(got.bump_list));
    ASSERT_TRUE(glIsList(got.ambient_list));

    glEnable(GL_BLEND);
    glCallList(got.bump_list);
    EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GL_TEXTURE3) << "unit 3 is left selected";
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    expect_material_block(m);
    // Expected stages, each fed by the one before through GL_PREVIOUS: unit 0 passes on the cube
    // map's vector, unit 1 takes its dot product with the bump map, unit 2 multiplies by the
    // colour map, unit 3 by the primary colour. Unit 3 does not use its texture as a source, but
    // one must be enabled there, since GL skips the environment of a unit without texturing.
    // GL_REPLACE reads a single source, hence the -1 for unit 0.
    const struct {
        GLenum target;
        GLuint texture;
        env e;
    } units[4] = {
        {GL_TEXTURE_CUBE_MAP, zox_gl::normalization_cube_map, {GL_COMBINE, GL_REPLACE, GL_TEXTURE, -1}},
        {GL_TEXTURE_2D, bump.tex_id, {GL_COMBINE, GL_DOT3_RGB, GL_PREVIOUS, GL_TEXTURE}},
        {GL_TEXTURE_2D, colour.tex_id, {GL_COMBINE, GL_MODULATE, GL_PREVIOUS, GL_TEXTURE}},
        {GL_TEXTURE_2D, colour.tex_id, {GL_COMBINE, GL_MODULATE, GL_PREVIOUS, GL_PRIMARY_COLOR}},
    };
    // Without this check a cube map that was never created would compare equal to an empty
    // binding, 0 with 0.
    ASSERT_NE(zox_gl::normalization_cube_map, 0u);
    for (int u = 0; u < 4; ++u) {
        SCOPED_TRACE("unit " + std::to_string(u));
        zox_gl::glActiveTexture(GL_TEXTURE0 + u);
        EXPECT_TRUE(glIsEnabled(units[u].target));
        // Each unit keeps a separate binding per target, so the query has to match the target
        // being tested.
        const GLenum binding = units[u].target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_CUBE_MAP;
        EXPECT_EQ(GLuint(get_int(binding)), units[u].texture);
        const env e = read_env();
        EXPECT_EQ(e.mode, units[u].e.mode);
        EXPECT_EQ(e.combine_rgb, units[u].e.combine_rgb);
        EXPECT_EQ(e.source0, units[u].e.source0);
        if (units[u].e.source1 != -1) {
            EXPECT_EQ(e.source1, units[u].e.source1);
        }
    }

    // Called straight after the bump list on purpose: it has to undo what that list left behind.
    // An enabled cube map takes precedence over a 2D texture on unit 0, and units 1 to 3 would
    // still combine their textures into the result.
    glCallList(got.ambient_list);
    EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(GLuint(get_int(GL_TEXTURE_BINDING_2D)), colour.tex_id);
    const env e = read_env();
    EXPECT_EQ(e.mode, GL_COMBINE);
    EXPECT_EQ(e.combine_rgb, GL_MODULATE);
    EXPECT_EQ(e.source0, GL_TEXTURE);
    EXPECT_EQ(e.source1, GL_PRIMARY_COLOR);
    for (int u = 1; u < 4; ++u) {
        zox_gl::glActiveTexture(GL_TEXTURE0 + u);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "unit " << u;
    }
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(MaterialLists, SetEmissiveRebuildsEveryListOnce) {
    zox_material plain = plain_material(1, 0, 0), bumped = rich_material();
    bumped.tex = 0;
    bumped.bump_tex = 0;
    zox_mdata model = one_mesh_model(quad_mesh(0, 0, 1, 1, 0, 0), {plain, bumped}, {solid_texture(5, 5, 5)});
    ASSERT_TRUE(unit.prepare(model));
    // Collects the non-zero names anew at each call, as a rebuild may replace them. Here that
    // gives 1 for the plain material and 3 for the bumped one, 4 in total.
    auto names = [&] {
        std::vector<GLuint> out;
        for (const zox_material& m : unit.mdata->materials)
            for (GLuint l : {m.list, m.bump_list, m.ambient_list})
                if (l) out.push_back(l);
        return out;
    };
    // Each name seen so far, including those of earlier rounds, so that a leak from any rebuild
    // can be found.
    std::set<GLuint> ever;
    for (GLuint l : names()) ever.insert(l);
    ASSERT_EQ(names().size(), 4u);

    // The second round checks that lists made by a rebuild are released in their turn, not just
    // those made by prepare().
    for (int round = 0; round < 2; ++round) {
        unit.set_emissive(zox_point(0.25f, 0.5f, 0.75f), 1);
        const std::vector<GLuint> now = names();
        ASSERT_EQ(now.size(), 4u) << "one list of each kind per material";
        const std::set<GLuint> current(now.begin(), now.end());
        EXPECT_EQ(current.size(), 4u) << "the names are distinct";
        for (GLuint l : now) EXPECT_TRUE(glIsList(l));
        // Every name made before that is not in use now has been deleted (GL may
        // hand a deleted name out again).
        for (GLuint l : ever)
            if (!current.count(l)) {
                EXPECT_FALSE(glIsList(l)) << "list " << l << " leaked";
            }
        ever.insert(now.begin(), now.end());
    }
    EXPECT_EQ(unit.material(1).emission[0], 0.25f);
    EXPECT_EQ(unit.material(1).emission[3], 1.0f);
    // The stored value alone is not enough: calling the list shows that it was compiled again with
    // the new emission.
    glCallList(unit.material(1).list);
    float e[4];
    glGetMaterialfv(GL_FRONT, GL_EMISSION, e);
    EXPECT_FLOAT_EQ(e[1], 0.5f);
    EXPECT_FLOAT_EQ(e[2], 0.75f);
    EXPECT_EQ(unit.material(0).emission[0], 0.0f) << "other materials keep their emission";

    // An invalid index changes nothing, not even the list names.
    const std::vector<GLuint> before = names();
    // With two materials the valid indices are 0 and 1, so -1 and 2 are the nearest invalid ones
    // on either side.
    unit.set_emissive(zox_point(1, 1, 1), -1);
    unit.set_emissive(zox_point(1, 1, 1), 2);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(unit.material(0).emission[0], 0.0f);
}

TEST_F(MaterialLists, MissingEntryPointsDoNotCrash) {
    // An application that never called SetUp_GL_ARB_multitexture: the unit-select
    // calls are skipped, everything else still runs.
    const auto active = zox_gl::glActiveTexture, client = zox_gl::glClientActiveTexture;
    zox_gl::glActiveTexture = nullptr;
    zox_gl::glClientActiveTexture = nullptr;
    zox_material m = plain_material(1, 1, 1);
    m.tex = 0;
    m.bump_tex = 0;
    const bool ok = unit.prepare(
        one_mesh_model(quad_mesh(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0), {m}, {solid_texture(255, 255, 255)}));
    zox_light light;
    light.pos = zox_point(0, 0, 3);
    zox_camera camera;
    const unsigned drawn = unit.draw(false, &camera, &light, 1, identity, origin, false) +
                           unit.draw(false, nullptr, &light, 2, identity, origin, false);
    zox_gl::glActiveTexture = active;
    zox_gl::glClientActiveTexture = client;
    EXPECT_TRUE(ok);
    // The quad has two triangles and is drawn twice, 2 + 2.
    EXPECT_EQ(drawn, 4u);
}

// Materials of equal values (and textures) share one set of lists, however
// many there are; any difference gets lists of its own. Releasing deletes each
// shared list once.
TEST_F(MaterialLists, EqualMaterialsShareTheirLists) {
    const zox_texture colour = solid_texture(10, 20, 30), bump = solid_texture(127, 127, 255);
    // The variants start as copies of plain and differ only in the fields set below, so a
    // difference in lists can be traced to a texture, a bump map or one diffuse channel.
    zox_material plain = plain_material(1, 0.5f, 0.25f), textured = plain, bumped = plain, other = plain;
    textured.tex = 0;
    bumped.tex = 0;
    bumped.bump_tex = 1;
    other.diffuse[2] = 0.3f;
    std::vector<zox_material> materials;
    // Even indices are textured and odd ones plain; the two bumped materials follow at 100000 and
    // 100001, and the odd one out at 100002.
    for (int i = 0; i < 100000; ++i) materials.push_back(i % 2 ? plain : textured);
    materials.push_back(bumped);
    materials.push_back(bumped);
    materials.push_back(other);
    ASSERT_TRUE(unit.prepare(one_mesh_model(quad_mesh(0, 0, 1, 1, 0, 0), materials, {colour, bump})));
    const std::vector<zox_material>& got = unit.mdata->materials;
    EXPECT_EQ(got[0].list, got[2].list);
    // Two plain materials at nearly opposite ends of the array: sharing must not depend on equal
    // materials being neighbours.
    EXPECT_EQ(got[1].list, got[99999].list);
    EXPECT_NE(got[0].list, got[1].list);
    EXPECT_EQ(got[100000].bump_list, got[100001].bump_list);
    EXPECT_EQ(got[100000].ambient_list, got[100001].ambient_list);
    EXPECT_NE(got[100000].list, got[0].list) << "a bump map makes another list";
    EXPECT_NE(got[100002].list, got[1].list) << "another diffuse colour";
    // The names are copied out first because release() drops the model, and got refers to its
    // materials.
    const GLuint shared = got[1].list, bump_shared = got[100000].bump_list;
    unit.release();
    EXPECT_FALSE(glIsList(shared));
    EXPECT_FALSE(glIsList(bump_shared));
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}
