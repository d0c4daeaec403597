// The log sink: with one set, the lines of both logs and the progress lines
// reach it with their source, and nothing goes to files or standard output;
// zox_last_error names the last failure.
#include <zox/import.h>
#include <zox/scene.h>
#include <zox/textures.h>

#include "support/gl_context.h"
#include "support/model_builders.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using lines_t = std::vector<std::pair<int, std::string>>;

// Lines as the sink got them; a "!" before a line that zox_last_error()
// returned while the sink had it (a failure).
void collect(int source, const char* line, void* user) {
    const bool failure = std::string(line) == zox_last_error();
    static_cast<lines_t*>(user)->push_back({source, (failure ? "!" : "") + std::string(line)});
}

zox_mesh triangle() {
    using zox_test::vertex;
    return zox_test::make_mesh({vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)}, {zox_test::face(0, 1, 2)}, 0);
}

class LogSink : public zox_test::GLTest {
protected:
    void TearDown() override { zox_set_log_sink(nullptr, nullptr); }
};

}  // namespace

TEST_F(LogSink, LinesGoToTheSinkWithTheirSourceAndNowhereElse) {
    zox_test::temp_dir cwd(true);
    lines_t got;
    zox_set_log_sink(collect, &got);
    const std::string out = zox_test::capture_stdout([&] {
        zox_mdata model;
        EXPECT_FALSE(load_3ds("missing.3ds", "", &model));
        EXPECT_STREQ(zox_last_error(), "load_3ds(): can't open 3ds file missing.3ds");

        unsigned short w, h;
        EXPECT_EQ(load_texture("missing_sink.tga", &w, &h, true, true), 0u);
        EXPECT_STREQ(zox_last_error(), "!! Couldn't load texture `missing_sink.tga'~");

        subdivide(triangle());
        EXPECT_STREQ(zox_last_error(), "!! Couldn't load texture `missing_sink.tga'~") << "progress is no failure";

        zox_xmlconfig none;
        zox_camera camera;
        EXPECT_FALSE(none.get_camera(camera));
        EXPECT_STREQ(zox_last_error(), "config file not initialized");
    });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(zox_test::file_exists(cwd.file("zox_lib_log.txt")));
    EXPECT_FALSE(zox_test::file_exists(cwd.file("zox_mdata_log.txt")));

    // Inside the sink a failure is already what zox_last_error() says; a
    // progress line is not.
    const lines_t want_first = {
        {ZOX_LOG_MODEL, "!load_3ds(): can't open 3ds file missing.3ds"},
        {ZOX_LOG_PROGRESS, "Trying: `./missing_sink.tga'"},
        {ZOX_LOG_PROGRESS, "Trying: `Data/missing_sink.tga'"},
        {ZOX_LOG_PROGRESS, "!!! Couldn't load texture `missing_sink.tga'~"},
        {ZOX_LOG_PROGRESS, "Starting to subdivide..."},
    };
    ASSERT_GE(got.size(), want_first.size() + 1);
    EXPECT_EQ(lines_t(got.begin(), got.begin() + long(want_first.size())), want_first);
    for (size_t i = want_first.size(); i + 1 < got.size(); ++i)
        EXPECT_EQ(got[i].first, ZOX_LOG_PROGRESS) << got[i].second;
    EXPECT_EQ(got.back(), std::make_pair(int(ZOX_LOG_LIBRARY), std::string("!config file not initialized")));

    // Without the sink the progress lines are printed again.
    zox_set_log_sink(nullptr, nullptr);
    const std::string printed = zox_test::capture_stdout([] {
        unsigned short w, h;
        load_texture("missing_sink.tga", &w, &h, true, true);
    });
    EXPECT_EQ(printed,
              "Trying: `./missing_sink.tga'\nTrying: `Data/missing_sink.tga'\n!! Couldn't load texture "
              "`missing_sink.tga'~\n");
}
