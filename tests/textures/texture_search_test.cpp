// load_texture_in: textures searched beside a model after "." and "Data", the
// folders model_texture_dirs gives a model, places never searched twice, the
// longer paths of extra folders, names that must not climb out of them, and a
// cache that keeps two models' files of one name apart. The cache lives for the
// whole process, so every test uses names of its own.
#include <zox/textures.h>

#include "textures/texture_loader.h"

#include "png_ref.h"
#include "support/gl_context.h"
#include "support/test_util.h"
#include "texture_fixture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace texture_fixture;
using dirs_t = std::vector<std::string>;

load_result load_in(const std::string& name, const dirs_t& dirs) {
    load_result r;
    r.out = zox_test::capture_stdout(
        [&] { r.id = load_texture_in(name.c_str(), dirs, &r.width, &r.height, true, true); });
    return r;
}

std::string trying(const dirs_t& paths) {
    std::string out;
    for (const std::string& p : paths) out += "Trying: `" + p + "'\n";
    return out;
}

std::string not_loaded(const std::string& name) { return "!! Couldn't load texture `" + name + "'~\n"; }

// The FLTK readers report each path they cannot open.
std::string missed(const dirs_t& paths) {
    std::string out;
    for (const std::string& p : paths) out += "Trying: `" + p + "'\nFail to load in image\n";
    return out;
}

// A 2 x 2 RGB PNG of one colour.
void put_png(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    ASSERT_TRUE(png_ref::write(path, 2, 2, 3, {r, g, b, r, g, b, r, g, b, r, g, b}));
}

// What put_png uploads.
bytes_t rgba4(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255}; }

// The working folder (made current) and, elsewhere, a folder for models.
class TextureBesideModel : public zox_test::GLTest {
protected:
    zox_test::temp_dir models;
    zox_test::temp_dir work{true};
    const std::string cwd = std::filesystem::current_path().string();
};

}  // namespace

TEST_F(TextureBesideModel, ModelTextureDirs) {
    const std::string m = models.path();
    std::filesystem::create_directory(m + "/tex");
    put(m + "/file.tga", tga24(1, 1));
    const struct {
        const char* model;
        std::string tex;  // "-" for a null tex_path
        dirs_t want;
    } rows[] = {
        {"house.3ds", "-", {".", "./Data"}},
        {"models/a/house.3ds", "", {"models/a", "models/a/Data"}},
        {"/house.3ds", m + "/tex", {"/", "/Data", m + "/tex"}},
        {"house.3ds", m + "/file.tga", {".", "./Data"}},  // a file, not a folder
        {"house.3ds", m + "/missing", {".", "./Data"}},
        {nullptr, "-", {".", "./Data"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.model ? row.model : "(null)") + " " + row.tex);
        EXPECT_EQ(model_texture_dirs(row.model, row.tex == "-" ? nullptr : row.tex.c_str()), row.want);
    }
}

// Each image lies in one place; the Trying lines show every directory before
// it, in order: ".", "Data", the model's folder, its Data, the texture path.
TEST_F(TextureBesideModel, FoundAfterDotAndDataInSearchOrder) {
    const std::string m = models.path() + "/house", t = models.path() + "/tex";
    put(m + "/wall.tga", tga24(2, 2, 1));
    put(m + "/Data/floor.tga", tga24(2, 2, 2));
    put(m + "/Roof.tga", tga24(2, 2, 3));
    put(m + "/door.tga", tga24(2, 2, 4));
    put(m + "/Data/MAPS/tile.tga", tga24(2, 2, 5));
    put(m + "/sky.tga", tga24(2, 2, 6));
    put(t + "/grass.tga", tga24(2, 2, 7));
    put("near.tga", tga24(2, 2, 8));
    put(m + "/near.tga", tga24(2, 2, 9));
    put(m + "/both.tga", tga24(2, 2, 10));
    put(t + "/both.tga", tga24(2, 2, 11));
    const dirs_t dirs = model_texture_dirs((m + "/house.3ds").c_str(), t.c_str());
    const struct {
        std::string name;
        std::string trying;  // "M/" is the model's folder, "T/" the texture path
        std::string path;
        int seed;
    } rows[] = {
        {"wall.tga", "./wall.tga Data/wall.tga M/wall.tga", "M/wall.tga", 1},
        {"floor.tga", "./floor.tga Data/floor.tga M/floor.tga M/Data/floor.tga", "M/Data/floor.tga", 2},
        {"ROOF.TGA", "./ROOF.TGA Data/ROOF.TGA M/ROOF.TGA", "M/Roof.tga", 3},
        {"C:\\3DS\\MAPS\\DOOR.TGA", "./DOOR.TGA Data/DOOR.TGA M/DOOR.TGA", "M/door.tga", 4},
        {"maps\\Tile.tga", "./maps/Tile.tga Data/maps/Tile.tga M/maps/Tile.tga M/Data/maps/Tile.tga",
         "M/Data/MAPS/tile.tga", 5},
        // The name's own folders are tried everywhere before its last component.
        {"maps\\sky.tga",
         "./maps/sky.tga Data/maps/sky.tga M/maps/sky.tga M/Data/maps/sky.tga T/maps/sky.tga "
         "./sky.tga Data/sky.tga M/sky.tga",
         "M/sky.tga", 6},
        {"grass.tga", "./grass.tga Data/grass.tga M/grass.tga M/Data/grass.tga T/grass.tga", "T/grass.tga", 7},
        {"near.tga", "./near.tga", "./near.tga", 8},
        {"both.tga", "./both.tga Data/both.tga M/both.tga", "M/both.tga", 10},
    };
    const auto expand = [&](const std::string& p) {
        if (p.compare(0, 2, "M/") == 0) return m + p.substr(1);
        return p.compare(0, 2, "T/") == 0 ? t + p.substr(1) : p;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dirs_t lines;
        std::string rest = row.trying + " ";
        for (size_t sp; (sp = rest.find(' ')) != std::string::npos; rest.erase(0, sp + 1))
            lines.push_back(expand(rest.substr(0, sp)));
        const load_result r = load_in(row.name, dirs);
        ASSERT_NE(r.id, 0u) << r.out;
        EXPECT_EQ(r.out, trying(lines) + created(r, row.name, 2, 2));
        EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), tga24_rgba(2, 2, row.seed));
        const texture_cache_entry* e = texture_cache;
        EXPECT_EQ(e->path, expand(row.path));
        EXPECT_EQ(e->context, row.path == "./near.tga" ? "" : texture_dirs_context(dirs));
    }
}

// The file one level above the model's folder exists and could be opened; no
// spelling of the name reaches it. Only the last component is tried.
TEST_F(TextureBesideModel, DotDotNamesNeverLeaveTheSearchDirectories) {
    const std::string m = models.path() + "/house";
    std::filesystem::create_directories(m + "/Data");
    put(models.path() + "/secret.tga", tga24(2, 2));
    FILE* f = std::fopen((m + "/../secret.tga").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const dirs_t dirs = model_texture_dirs((m + "/house.3ds").c_str(), nullptr);
    const std::string names[] = {"../secret.tga", "..\\secret.tga", "Data\\..\\..\\secret.tga", "C:..\\secret.tga",
                                 models.path() + "/secret.tga"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const load_result r = load_in(name, dirs);
        EXPECT_EQ(r.id, 0u);
        EXPECT_EQ(r.out, trying({"./secret.tga", "Data/secret.tga", m + "/secret.tga", m + "/Data/secret.tga"}) +
                             not_loaded(name));
    }
}

// Spellings of a place already searched add no Trying line, whether or not the
// place exists; different places that do not exist are still two.
TEST_F(TextureBesideModel, NoPlaceIsSearchedTwice) {
    const std::string m = models.path() + "/house";
    std::filesystem::create_directory(m);
    std::filesystem::create_directory_symlink(m, "link");
    const struct {
        dirs_t dirs;
        dirs_t searched;  // beyond "." and "Data"
    } rows[] = {
        {{""}, {}},
        {{".", "./", cwd, cwd + "/", cwd + "/."}, {}},
        {model_texture_dirs("house.3ds", nullptr), {}},
        {model_texture_dirs((cwd + "/house.3ds").c_str(), nullptr), {}},
        {{"Data", "./Data/", cwd + "/Data"}, {}},
        {{m, m + "/", "link", m + "/../house"}, {m}},
        {{m + "/Data", "Data2", "./Data2"}, {m + "/Data", "Data2"}},
    };
    for (bool with_data : {false, true}) {
        if (with_data) std::filesystem::create_directory("Data");
        for (const auto& row : rows) {
            std::string list;
            for (const std::string& d : row.dirs) list += "`" + d + "' ";
            SCOPED_TRACE(list + (with_data ? "with Data" : "without Data"));
            dirs_t lines = {"./absent.tga", "Data/absent.tga"};
            for (const std::string& d : row.searched) lines.push_back(d + "/absent.tga");
            const load_result r = load_in("absent.tga", row.dirs);
            EXPECT_EQ(r.id, 0u);
            EXPECT_EQ(r.out, trying(lines) + not_loaded("absent.tga"));
        }
    }
}

// 199 characters stay the limit of "." and "Data"; an extra folder's paths may
// be PATH_MAX - 1 long, and longer ones are shown cut and not tried.
TEST_F(TextureBesideModel, ExtraFoldersAllowLongerPaths) {
    const std::string m = models.path() + "/house";
    const std::string name = std::string(230, 'n') + ".tga";
    put(m + "/" + name, tga24(2, 2));
    load_result r = load_in(name, {m});
    ASSERT_NE(r.id, 0u) << r.out;
    EXPECT_EQ(r.out, trying({("./" + name).substr(0, 199), ("Data/" + name).substr(0, 199), m + "/" + name}) +
                         created(r, name, 2, 2));

    // A folder whose path and "/x.tga" make exactly PATH_MAX - 1 characters.
    const size_t limit = PATH_MAX - 1;
    std::string deep = models.path();
    while (deep.size() < limit - 6) {
        const size_t need = limit - 6 - deep.size();
        size_t part = std::min<size_t>(200, need - 1);
        if (need - 1 - part == 1) --part;  // never leave a component of no characters
        deep += "/" + std::string(part, 'd');
    }
    ASSERT_EQ(deep.size() + 6, limit);
    std::filesystem::create_directories(deep);
    put(deep + "/x.tga", tga24(2, 2, 9));
    r = load_in("x.tga", {deep});
    ASSERT_NE(r.id, 0u) << r.out;
    EXPECT_EQ(r.out, trying({"./x.tga", "Data/x.tga", deep + "/x.tga"}) + created(r, "x.tga", 2, 2));
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), tga24_rgba(2, 2, 9));

    // One character more: the JPEG reader, which reports every file it is given,
    // is not called for it.
    r = load_in("xy.jpg", {deep});
    EXPECT_EQ(r.id, 0u);
    EXPECT_EQ(r.out, missed({"./xy.jpg", "Data/xy.jpg"}) + trying({(deep + "/xy.jpg").substr(0, limit)}) +
                         not_loaded("xy.jpg"));
}

// Two models, each with its own "texture.png": two textures, told apart by
// their texels. A texture found in "." is the same for both and for
// load_texture.
TEST_F(TextureBesideModel, CacheKeepsModelsApartAndSharesTheWorkingFolder) {
    const std::string one = models.path() + "/one", two = models.path() + "/two";
    put_png(one + "/texture.png", 200, 20, 20);
    put_png(two + "/texture.png", 20, 200, 20);
    const dirs_t dirs1 = model_texture_dirs((one + "/a.3ds").c_str(), nullptr);
    const dirs_t dirs2 = model_texture_dirs((two + "/b.3ds").c_str(), nullptr);

    const load_result r1 = load_in("texture.png", dirs1);
    ASSERT_NE(r1.id, 0u) << r1.out;
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), rgba4(200, 20, 20));
    const load_result r2 = load_in("texture.png", dirs2);
    ASSERT_NE(r2.id, 0u) << r2.out;
    EXPECT_NE(r2.id, r1.id);
    EXPECT_EQ(r2.out, missed({"./texture.png", "Data/texture.png"}) + trying({two + "/texture.png"}) +
                          created(r2, "texture.png", 2, 2));
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), rgba4(20, 200, 20));

    // Each model hits its own, silently; load_texture sees neither.
    glBindTexture(GL_TEXTURE_2D, 0);
    load_result hit = load_in("texture.png", dirs1);
    EXPECT_EQ(hit.id, r1.id);
    EXPECT_EQ(hit.out, "");
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), rgba4(200, 20, 20));
    EXPECT_EQ(find_cached_texture("texture.png", texture_dirs_context(dirs2))->tex_id, r2.id);
    EXPECT_EQ(find_cached_texture("texture.png"), nullptr);
    // The public lookup answers for each model as it was loaded.
    zox_texture_file file;
    ASSERT_TRUE(find_model_texture("texture.png", (two + "/b.3ds").c_str(), nullptr, false, &file));
    EXPECT_EQ(file.tex_id, r2.id);
    EXPECT_EQ(file.path, two + "/texture.png");
    EXPECT_EQ(file.width, 2);
    EXPECT_FALSE(find_model_texture("texture.png", (two + "/b.3ds").c_str(), nullptr, true, &file)) << "no bump map";
    EXPECT_FALSE(find_model_texture("texture.png", (models.path() + "/c.3ds").c_str(), nullptr, false, &file));
    EXPECT_FALSE(find_texture("texture.png", &file)) << "found beside the models only";
    unsigned short w, h;
    std::string out = zox_test::capture_stdout([&] { EXPECT_EQ(load_texture("texture.png", &w, &h, true, true), 0u); });
    EXPECT_EQ(out, missed({"./texture.png", "Data/texture.png"}) + not_loaded("texture.png"));

    // Found in ".": one texture for both models and for load_texture.
    put_png("shared.png", 20, 20, 200);
    const load_result s1 = load_in("shared.png", dirs1);
    ASSERT_NE(s1.id, 0u) << s1.out;
    EXPECT_EQ(s1.out, trying({"./shared.png"}) + created(s1, "shared.png", 2, 2));
    hit = load_in("shared.png", dirs2);
    EXPECT_EQ(hit.id, s1.id);
    EXPECT_EQ(hit.out, "");
    out = zox_test::capture_stdout([&] { EXPECT_EQ(load_texture("shared.png", &w, &h, true, true), s1.id); });
    EXPECT_EQ(out, "");
    ASSERT_TRUE(find_texture("shared.png", &file));
    EXPECT_EQ(file.tex_id, s1.id);
    EXPECT_EQ(file.path, std::string("./shared.png"));
    EXPECT_TRUE(find_texture("shared.png", nullptr));

    // A "texture.png" that appears in "." later is what a search would find
    // first now: as the newest entry it serves the models too.
    put_png("texture.png", 90, 90, 90);
    unsigned global = 0;
    zox_test::capture_stdout([&] { global = load_texture("texture.png", &w, &h, true, true); });
    ASSERT_NE(global, 0u);
    EXPECT_NE(global, r1.id);
    EXPECT_EQ(load_in("texture.png", dirs1).id, global);

    // A failure caches nothing: the next request searches again.
    EXPECT_EQ(load_in("later.png", dirs1).id, 0u);
    put_png(one + "/later.png", 1, 2, 3);
    const load_result later = load_in("later.png", dirs1);
    ASSERT_NE(later.id, 0u) << later.out;
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), rgba4(1, 2, 3));
}

// Inside a search scope (a model's load) each folder is listed once however
// many maps are missing; outside one, every search lists again.
TEST_F(TextureBesideModel, MissingMapsListEachFolderOncePerScope) {
    const dirs_t dirs = model_texture_dirs((models.path() + "/m.3ds").c_str(), nullptr);
    size_t before = texture_folder_listings_read();
    {
        const texture_search_scope scope;
        for (int i = 0; i < 50; ++i) EXPECT_EQ(load_in("Missing_" + std::to_string(i) + ".TGA", dirs).id, 0u);
        // A name already searched for in vain is not searched for again.
        const load_result again = load_in("Missing_7.TGA", dirs);
        EXPECT_EQ(again.id, 0u);
        EXPECT_EQ(again.out, not_loaded("Missing_7.TGA"));
    }
    EXPECT_LE(texture_folder_listings_read() - before, 4u) << "., Data, the model's folder and its Data";
    before = texture_folder_listings_read();
    for (int i = 0; i < 2; ++i) load_in("Missing_" + std::to_string(i) + ".TGA", dirs);
    EXPECT_GE(texture_folder_listings_read() - before, 2u);
    // Outside a scope a failure is searched for again, every time.
    EXPECT_NE(load_in("Missing_7.TGA", dirs).out.find("Trying"), std::string::npos);
}

// A file the search shows absent is reported as its reader reports a file it
// cannot open: the FLTK and GIF readers print their line, the TGA reader
// prints nothing and records that it could not open the file.
TEST_F(TextureBesideModel, AbsentFilesFailAsTheirReadersFail) {
    const std::string m = models.path();
    const dirs_t dirs = model_texture_dirs((m + "/m.3ds").c_str(), nullptr);
    const dirs_t paths = {"./absent", "Data/absent", m + "/absent", m + "/Data/absent"};
    for (const char* ext : {".tga", ".bmp", ".gif", ".png", ".jpg", ".JPEG"}) {
        SCOPED_TRACE(ext);
        dirs_t tried;
        for (const std::string& p : paths) tried.push_back(p + ext);
        const bool tga = std::string(ext) == ".tga";
        tga_last_error = 0;
        const load_result r = load_in(std::string("absent") + ext, dirs);
        EXPECT_EQ(r.id, 0u);
        EXPECT_EQ(r.out, (tga ? trying(tried) : missed(tried)) + not_loaded(std::string("absent") + ext));
        EXPECT_EQ(tga_last_error, tga ? 2 : 0) << tga_error_text(tga_last_error);
    }
}

// The last component of a name is taken as spelled when that file exists,
// also after folders matched without regard to case; only an absent one is
// matched in the folder's listing, whose first case variant differs here.
TEST_F(TextureBesideModel, ExactLastComponentAfterFoldersMatchedByCase) {
    const std::string m = models.path();
    put_png(m + "/Maps/Tex.png", 10, 20, 30);
    put_png(m + "/Maps/TEX.png", 40, 50, 60);
    const dirs_t dirs = {m};
    for (const auto& row : {std::make_pair("maps/Tex.png", 10), std::make_pair("maps/tex.png", 40),
                            std::make_pair("Maps/Tex.png", 10), std::make_pair("Maps/tEx.png", 40)}) {
        SCOPED_TRACE(row.first);
        const texture_search_scope scope;
        const load_result r = load_in(row.first, dirs);
        ASSERT_NE(r.id, 0u) << r.out;
        const uint8_t c = uint8_t(row.second);
        EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), rgba4(c, uint8_t(c + 10), uint8_t(c + 20)));
    }
}

// What a scope learnt of the folders ends with it: a folder made after one
// load is searched by the next.
TEST_F(TextureBesideModel, FoldersAreLookedAtAgainInTheNextScope) {
    const std::string m = models.path();
    const dirs_t dirs = model_texture_dirs((m + "/m.3ds").c_str(), nullptr);
    {
        const texture_search_scope scope;
        EXPECT_EQ(load_in("late_a.png", dirs).id, 0u);
    }
    put_png(m + "/Data/late_b.png", 7, 8, 9);
    put_png("Data/late_c.png", 4, 5, 6);
    {
        const texture_search_scope scope;
        const load_result b = load_in("late_b.png", dirs);
        ASSERT_NE(b.id, 0u) << b.out;
        EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), rgba4(7, 8, 9));
        const load_result c = load_in("late_c.png", dirs);
        ASSERT_NE(c.id, 0u) << c.out;
        EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), rgba4(4, 5, 6));
    }
}
