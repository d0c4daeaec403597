// The XML scene reader, on small scene files written by the tests.
#include <zox/scene.h>

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

using zox_test::log_capture;
using zox_test::near3;
using zox_test::temp_dir;

namespace {

// The position is spread over several lines while lookat and up are packed, so reading it also
// covers white space between point children. The order matters: lookat comes before up, and up
// recomputes the axes, so the turn made by lookat leaves no trace in the result.
const char* const FULL_SCENE =
    "<?xml version=\"1.0\"?>\n"
    "<scene>\n"
    "  <camera>\n"
    "    <type>CAM_SEM_AIR</type>\n"
    "    <near>1</near>\n"
    "    <far>1000</far>\n"
    "    <fovy>45</fovy>\n"
    "    <position>\n      <x>0</x>\n      <y>10</y>\n      <z>50</z>\n    </position>\n"
    "    <lookat><x>0</x><y>0</y><z>0</z></lookat>\n"
    "    <up><x>0</x><y>1</y><z>0</z></up>\n"
    "  </camera>\n"
    "</scene>\n";

// Writes text into dir as name and returns the path.
std::string put(const temp_dir& dir, const std::string& name, const std::string& text) {
    // Tests call this again with the same name inside a loop, so a file must be parsed before the
    // next call replaces its content.
    const std::string path = dir.file(name);
    // The length comes from text.size(), not from a terminator, because the UTF-16 test passes
    // text with zero bytes inside.
    zox_test::write_bytes(path, text.data(), text.size());
    return path;
}

// A scene whose only camera holds body.
std::string camera_file(const temp_dir& dir, const std::string& body) {
    // The name is fixed, so one directory holds one such scene at a time. The returned string is a
    // temporary; calling c_str() on it inside the parse call is fine because it lives until that
    // full expression ends.
    return put(dir, "scene.xml", "<scene><camera>" + body + "</camera></scene>");
}

// A camera with settings that no file below sets by chance.
zox_camera marked_camera() {
    // A read that fails or skips an element must leave these values alone, so a test that still
    // finds far_plane at -2 knows nothing was written there.
    zox_camera c;
    c.camera_type = CAM_AIR;
    c.near_plane = -1;
    c.far_plane = -2;
    c.fovy = -3;
    c.origin = zox_point(7, 8, 9);
    return c;
}

// The reader gets a bare pointer, so the zero added at the end is what marks the length. Surrogate
// pairs stay as two units.
std::vector<unsigned short> utf16(const std::u16string& s) {
    std::vector<unsigned short> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

}  // namespace

TEST(XmlConfig, ReadsTheCameraOfAScene) {
    temp_dir dir;
    const std::string path = put(dir, "scene.xml", FULL_SCENE);
    // Capturing starts before the parse, so the exact comparison below also shows that a
    // successful parse logs nothing of its own.
    log_capture log(zox_logger::logger);
    zox_xmlconfig x;
    ASSERT_TRUE(x.parse_xmlconfig(path.c_str()));
    zox_camera c = marked_camera();
    ASSERT_TRUE(x.get_camera(c));
    EXPECT_EQ(c.camera_type, CAM_SEM_AIR);
    EXPECT_EQ(c.near_plane, 1);
    EXPECT_EQ(c.far_plane, 1000);
    EXPECT_EQ(c.fovy, 45);
    EXPECT_TRUE(near3(c.origin, zox_point(0, 10, 50), 0));
    // z_axis points from the target back to the camera: (0, 10, 50) has length 50.99, which gives
    // 10/50.99 = 0.196 and 50/50.99 = 0.981. x_axis is then up cross z_axis, normalized, and
    // y_axis is z_axis cross x_axis.
    EXPECT_TRUE(near3(c.z_axis, zox_point(0, 0.196f, 0.981f), 1e-3f));
    EXPECT_TRUE(near3(c.x_axis, zox_point(1, 0, 0), 1e-3f));
    EXPECT_TRUE(near3(c.y_axis, zox_point(0, 0.981f, -0.196f), 1e-3f));
    EXPECT_EQ(log.text(), "Results from selectNodes:\n\n");

    // The document stays: a second camera gets the same settings.
    zox_camera d;
    EXPECT_TRUE(x.get_camera(d));
    EXPECT_TRUE(near3(d.origin, zox_point(0, 10, 50), 0));
}

TEST(XmlConfig, CameraTypeText) {
    // The content goes between the tags unescaped, so a row may hold markup: the last one gathers
    // "CAM_" and "AIR" into CAM_AIR. Text that matches no name, empty text included, gives
    // CAM_GROUND and is not an error, as get_camera() still returns true.
    struct Case {
        const char* content;
        zox_camtype want;
    } cases[] = {
        {"CAM_AIR", CAM_AIR},
        {"CAM_SEM_AIR", CAM_SEM_AIR},
        {"CAM_GROUND", CAM_GROUND},
        {"cam_air", CAM_GROUND},  // names are case-sensitive
        {"CAM_AIRX", CAM_GROUND},
        {"", CAM_GROUND},
        {"\n   CAM_AIR\n  ", CAM_AIR},  // the DOM's text has no surrounding white space
        {"<![CDATA[CAM_SEM_AIR]]>", CAM_SEM_AIR},
        {"CAM_<b>AIR</b>", CAM_AIR},  // the text of everything below the element
    };
    temp_dir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.content);
        zox_xmlconfig x;
        ASSERT_TRUE(x.parse_xmlconfig(camera_file(dir, std::string("<type>") + k.content + "</type>").c_str()));
        zox_camera c = marked_camera();
        // marked_camera() already holds CAM_AIR, which three rows expect, so those rows could pass
        // without the type being read at all. Hence the replacement before the read.
        c.camera_type = zox_camtype(3);
        EXPECT_TRUE(x.get_camera(c));
        EXPECT_EQ(c.camera_type, k.want);
    }
}

TEST(XmlConfig, NumbersConvertLikeTheCLibrary) {
    // Conversion takes the longest leading part that is a number and ignores the rest: "12.5m"
    // gives 12.5, "1,5" stops at the comma, and text without a number gives 0. "1e39" fits a
    // double but not a float, whose limit is about 3.4e38, so narrowing gives infinity.
    struct Case {
        const char* text;
        float want;
    } cases[] = {
        {"12.5m", 12.5f}, {"abc", 0},   {"", 0},        {"  7", 7},         {"-3e2", -300}, {"+0.25", 0.25f},
        {"1,5", 1},       {"0x10", 16}, {".5.5", 0.5f}, {"1e39", INFINITY}, {"0.1", 0.1f},  // narrowed from the double, not parsed as a float
    };
    temp_dir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        zox_xmlconfig x;
        // The same text goes into three plain settings and the first point component, so one row
        // checks that they share a conversion. In the empty row <a></a> still counts as a child,
        // otherwise the point would be refused.
        ASSERT_TRUE(x.parse_xmlconfig(camera_file(dir, std::string("<far>") + k.text + "</far><near>" + k.text +
                                                           "</near><fovy>" + k.text + "</fovy>" + "<position><a>" +
                                                           k.text + "</a><b>1</b><c>2</c></position>")
                                          .c_str()));
        zox_camera c = marked_camera();
        EXPECT_TRUE(x.get_camera(c));
        EXPECT_EQ(c.far_plane, k.want);
        EXPECT_EQ(c.near_plane, k.want);
        EXPECT_EQ(c.fovy, k.want);
        EXPECT_EQ(c.origin.x, k.want) << "point components too; child names are not examined";
        // Components go by position: the third child lands in z although it is named c.
        EXPECT_EQ(c.origin.z, 2);
    }
}

TEST(XmlConfig, PointNeedsExactlyThreeChildren) {
    // Elements and non-blank text count as children, comments and blank text do not. So "1 2 3" is
    // one child and is refused, while <x>1</x>5<z>3</z> has three, with the bare 5 standing in the
    // place of y.
    struct Case {
        const char* position;
        bool ok;
    } cases[] = {
        {"<x>1</x><y>2</y>", false},
        {"<x>1</x><y>2</y><z>3</z><w>4</w>", false},
        {"1 2 3", false},  // one text child
        {"", false},
        {"\n  <x>1</x>\n  <y>2</y>\n  <z>3</z>\n", true},  // white space between is not a child
        {"<x>1</x><!-- a comment --><y>2</y><z>3</z>", true},
        {"<x>1</x>5<z>3</z>", true},  // a text child counts, and gives its own text
    };
    temp_dir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.position);
        zox_xmlconfig x;
        ASSERT_TRUE(x.parse_xmlconfig(
            camera_file(dir, std::string("<near>4</near><position>") + k.position + "</position><far>5</far>")
                .c_str()));
        zox_camera c = marked_camera();
        // Started after the parse, so the comparison covers what get_camera() logs and nothing
        // else.
        log_capture log(zox_logger::logger);
        EXPECT_EQ(x.get_camera(c), k.ok);
        EXPECT_EQ(log.text(), "Results from selectNodes:\n\n") << "a short point is not logged";
        EXPECT_EQ(c.near_plane, 4) << "what came before stays applied";
        if (k.ok) {
            EXPECT_EQ(c.far_plane, 5);
            EXPECT_EQ(c.origin.x, 1);
            EXPECT_EQ(c.origin.z, 3);
        } else {
            EXPECT_EQ(c.far_plane, -2) << "what comes after is not read";
            // The children are counted before any is stored, so a point with two good components
            // does not leave a half-written origin.
            EXPECT_TRUE(near3(c.origin, zox_point(7, 8, 9), 0)) << "no component was written";
        }
    }
}

// A component's text is the text of everything below it in document order, at
// any depth: a component nested 200,000 elements deep is read like any other.
TEST(XmlConfig, ComponentTextAtAnyDepth) {
    // Code that called itself once per level could run out of stack at this depth, whether in
    // parsing, in gathering the text or in freeing the tree.
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    deep += "4";
    for (int i = 0; i < 200000; ++i) deep += "</a>";
    // The first row joins "1", "2", "5", nothing from the empty <e/>, "." and "7" into "125.7"
    // before converting. Converting the pieces one at a time would give a different number.
    const struct {
        std::string x;
        float want;
    } cases[] = {
        {"<a>1</a><b>2<c>5</c><e/></b>.<d><f>7</f></d>", 125.7f},
        {deep, 4.0f},
    };
    temp_dir dir;
    for (const auto& k : cases) {
        zox_xmlconfig x;
        ASSERT_TRUE(x.parse_xmlconfig(
            camera_file(dir, "<position><x>" + k.x + "</x><y>2</y><z>3</z></position><far>5</far>").c_str()));
        zox_camera c = marked_camera();
        EXPECT_TRUE(x.get_camera(c));
        EXPECT_TRUE(near3(c.origin, zox_point(k.want, 2, 3), 1e-4f));
        EXPECT_EQ(c.far_plane, 5);
    }
}

TEST(XmlConfig, LookatAndUpOrder) {
    temp_dir dir;
    {
        // "lookat" alone only turns the camera around.
        zox_xmlconfig x;
        ASSERT_TRUE(x.parse_xmlconfig(camera_file(dir,
                                                  "<position><x>0</x><y>0</y><z>5</z></position>"
                                                  "<lookat><x>3</x><y>0</y><z>0</z></lookat>")
                                          .c_str()));
        zox_camera c;
        // A length of 2 makes any normalizing of the axes visible, since that would bring it back
        // to 1.
        c.y_axis = zox_point(0, 2, 0);
        ASSERT_TRUE(x.get_camera(c));
        // The default z_axis (0, 0, 1) is simply negated. The lookat coordinates play no part:
        // turning toward (3, 0, 0) from (0, 0, 5) would have given z_axis an x component.
        EXPECT_TRUE(near3(c.z_axis, zox_point(0, 0, -1), 0));
        EXPECT_TRUE(near3(c.x_axis, zox_point(1, 0, 0), 0));
        EXPECT_TRUE(near3(c.y_axis, zox_point(0, 2, 0), 0)) << "not orthonormalized";
    }
    {
        // "up" first looks at (0, 0, 0) from the position read so far; the later
        // "lookat" then only negates z_axis.
        zox_xmlconfig x;
        ASSERT_TRUE(x.parse_xmlconfig(camera_file(dir,
                                                  "<position><x>4</x><y>0</y><z>0</z></position>"
                                                  "<up><x>0</x><y>1</y><z>0</z></up>"
                                                  "<lookat><x>9</x><y>9</y><z>9</z></lookat>")
                                          .c_str()));
        zox_camera c;
        ASSERT_TRUE(x.get_camera(c));
        // From (4, 0, 0) toward the origin, up first sets z_axis to (1, 0, 0), x_axis to up cross
        // z_axis = (0, 0, -1) and y_axis to (0, 1, 0). The lookat that follows flips z_axis and
        // leaves the other two, so its 9s appear nowhere.
        EXPECT_TRUE(near3(c.z_axis, zox_point(-1, 0, 0), 1e-3f));
        EXPECT_TRUE(near3(c.y_axis, zox_point(0, 1, 0), 1e-3f));
        EXPECT_TRUE(near3(c.x_axis, zox_point(0, 0, -1), 1e-3f));
    }
}

TEST(XmlConfig, OnlyChildrenOfSceneCameraAreRead) {
    temp_dir dir;
    const std::string path = put(dir, "scene.xml",
                                 "<world>\n"
                                 "  <camera><far>1</far></camera>\n"          // not under a scene
                                 "  <scene><light><far>2</far></light>\n"     // not under a camera
                                 "    <camera><group><far>3</far></group>\n"  // not a direct child
                                 "      <FAR>4</FAR><focus>5</focus><near>6</near></camera>\n"
                                 "  </scene>\n"
                                 "  <deep><scene><camera><fovy>30</fovy></camera></scene></deep>\n"  // a scene anywhere
                                 "  <scene><camera><near>7</near></camera></scene>\n"                // later overwrites
                                 "</world>\n");
    zox_xmlconfig x;
    ASSERT_TRUE(x.parse_xmlconfig(path.c_str()));
    zox_camera c = marked_camera();
    ASSERT_TRUE(x.get_camera(c));
    // Still the marker: three far elements are in the wrong place, and FAR differs in case. Like
    // focus, it is skipped without making the read fail.
    EXPECT_EQ(c.far_plane, -2);
    EXPECT_EQ(c.fovy, 30);
    // Matching cameras are applied in document order onto the same zox_camera, so near goes from 6
    // to 7 while the 30 from the camera between them remains.
    EXPECT_EQ(c.near_plane, 7);
    // A camera without a type element keeps the caller's type; the fall back to CAM_GROUND applies
    // to a type element whose text is unknown.
    EXPECT_EQ(c.camera_type, CAM_AIR);
    EXPECT_TRUE(near3(c.origin, zox_point(7, 8, 9), 0));

    // A well-formed file without any scene camera (or with one only outside a
    // scene): false, nothing changes, and the reason is given.
    for (const char* text : {"<scene/>", "<world><camera><far>1</far></camera><scene/></world>"}) {
        zox_xmlconfig y;
        ASSERT_TRUE(y.parse_xmlconfig(put(dir, "nocamera.xml", text).c_str()));
        zox_camera d = marked_camera();
        EXPECT_FALSE(y.get_camera(d)) << text;
        EXPECT_EQ(d.far_plane, -2);
        EXPECT_STREQ(zox_last_error(), "get_camera(): the file has no //scene/camera element");
    }
}

TEST(XmlConfig, BadFilesLogTheReason) {
    temp_dir dir;
    // Offsets count bytes from zero. In broken.xml, <scene>, <camera>, <far>, the digit and </far>
    // take 7 + 8 + 5 + 1 + 6 = 27 bytes, and "</" takes two more, so the wrong name starts at 29.
    struct Case {
        const char* name;
        const char* text;  // null: no such file
        const char* reason;
    } cases[] = {
        {"broken.xml", "<scene><camera><far>1</far></camra></scene>",
         "Start-end tags mismatch at byte offset 29"},  // at "camra"
        {"empty.xml", "", "No document element found at byte offset 0"},
        {"missing.xml", nullptr, "File was not found"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = k.text ? put(dir, k.name, k.text) : dir.file(k.name);
        log_capture log(zox_logger::logger);
        zox_xmlconfig x;
        EXPECT_FALSE(x.parse_xmlconfig(path.c_str()));
        EXPECT_EQ(log.text(), "parse_xmlconfig(): can't load " + path + ". " + k.reason + "\n\n");
        zox_camera c = marked_camera();
        EXPECT_FALSE(x.get_camera(c));
        // text() gives what was logged since the previous call, so the parse message checked above
        // is not repeated here.
        EXPECT_EQ(log.text(), "config file not initialized\n");
        EXPECT_EQ(c.far_plane, -2);
    }

    // Nor is a directory or a pipe (which would block the read).
    const std::string fifo = dir.file("pipe.xml");
    // Nothing ever opens the other end, so a reader that opened the pipe in the ordinary blocking
    // way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir.path(), fifo}) {
        log_capture log(zox_logger::logger);
        zox_xmlconfig x;
        EXPECT_FALSE(x.parse_xmlconfig(path.c_str()));
        // Both paths exist, so the reason differs from the "File was not found" of a path that
        // names nothing.
        EXPECT_EQ(log.text(), "parse_xmlconfig(): can't load " + path + ". Error reading from file/stream\n\n");
        zox_camera c;
        EXPECT_FALSE(x.get_camera(c));
    }
}

TEST(XmlConfig, NoDocumentBeforeParseOrAfterRelease) {
    log_capture log(zox_logger::logger);
    zox_xmlconfig x;
    zox_camera c = marked_camera();
    EXPECT_FALSE(x.get_camera(c));
    EXPECT_EQ(log.text(), "config file not initialized\n");

    temp_dir dir;
    ASSERT_TRUE(x.parse_xmlconfig(camera_file(dir, "<far>3</far>").c_str()));
    x.release();
    x.release();  // harmless
    EXPECT_FALSE(x.get_camera(c));
    // The released document said 3, so a -2 here shows that release() dropped it.
    EXPECT_EQ(c.far_plane, -2);

    // Parsing again after a release, and over a document still held.
    ASSERT_TRUE(x.parse_xmlconfig(camera_file(dir, "<far>3</far>").c_str()));
    ASSERT_TRUE(x.parse_xmlconfig(camera_file(dir, "<far>4</far>").c_str()));
    EXPECT_TRUE(x.get_camera(c));
    // The second parse replaces the first document. Its file has the same name but new content, so
    // a 3 would mean the old one was kept.
    EXPECT_EQ(c.far_plane, 4);
    // A failed parse leaves no document, not the one held before.
    EXPECT_FALSE(x.parse_xmlconfig(dir.file("nothing.xml").c_str()));
    EXPECT_FALSE(x.get_camera(c));
}

TEST(XmlConfig, ExternalEntitiesAreNeverRead) {
    temp_dir dir;
    // The content is a plain number so that, if it were ever read, it would show up as a far plane
    // of 777.
    put(dir, "secret.txt", "777");
    put(dir, "scene.dtd", "<!ENTITY far_value SYSTEM \"secret.txt\">\n<!ENTITY near_value \"888\">\n");
    const std::string doctypes[] = {
        "<!DOCTYPE scene [ <!ENTITY far_value SYSTEM \"" + dir.file("secret.txt") +
            "\"> <!ENTITY near_value SYSTEM \"file://" + dir.file("secret.txt") + "\"> ]>",
        "<!DOCTYPE scene SYSTEM \"scene.dtd\">",
        "<!DOCTYPE scene SYSTEM \"scene.dtd\" [ <!ENTITY % p SYSTEM \"secret.txt\"> %p; ]>",
    };
    for (const std::string& doctype : doctypes) {
        SCOPED_TRACE(doctype);
        const std::string path = put(dir, "scene.xml",
                                     "<?xml version=\"1.0\"?>\n" + doctype +
                                         "\n<scene><camera><far>&far_value;</far><near>&near_value;</near>"
                                         "<type>&far_value;</type></camera></scene>\n");
        // Declared or not, an entity other than XML's five is refused, so
        // nothing it names is ever read.
        log_capture log(zox_logger::logger);
        zox_xmlconfig x;
        EXPECT_FALSE(x.parse_xmlconfig(path.c_str()));
        // far_value is reported because its reference comes first in the document; parsing ends
        // there, before near_value is reached.
        EXPECT_EQ(log.text(), "parse_xmlconfig(): can't load " + path + ". undeclared entity &far_value;\n\n");
        zox_camera c = marked_camera();
        EXPECT_FALSE(x.get_camera(c));
        EXPECT_EQ(c.far_plane, -2);
    }
}

// What a standard parser refuses, with its reason; what it accepts (the five
// entities, character references, CDATA, comments) still reads.
TEST(XmlConfig, DocumentsThatAreNotWellFormedAreRefused) {
    temp_dir dir;
    // The row with the inline DOCTYPE shows that a declaration does not help even when the value
    // is a literal in the same file. The last row shows that references in attribute values are
    // checked too, although the reader uses no attributes.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"<scene><camera><far>5</far></camera></scene><scene><camera><far>6</far></camera></scene>",
         "more than one root element"},
        {"<scene><camera><far>5</far></camera></scene> trailing", "text outside the root element"},
        {"leading <scene><camera><far>5</far></camera></scene>", "text outside the root element"},
        {"<scene><camera a='1' a='2'><far>5</far></camera></scene>", "duplicate attribute a of <camera>"},
        {"<scene><camera><far>&five;</far></camera></scene>", "undeclared entity &five;"},
        {"<!DOCTYPE scene [<!ENTITY five '5'>]><scene><camera><far>&five;</far></camera></scene>",
         "undeclared entity &five;"},
        {"<scene><camera><far>5 & 6</far></camera></scene>", "unescaped & in text"},
        {"<scene><camera x='&bad;'><far>5</far></camera></scene>", "undeclared entity &bad;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = put(dir, "bad.xml", c.text);
        log_capture log(zox_logger::logger);
        zox_xmlconfig x;
        EXPECT_FALSE(x.parse_xmlconfig(path.c_str()));
        EXPECT_EQ(log.text(), "parse_xmlconfig(): can't load " + path + ". " + c.reason + "\n\n");
    }
    // References are resolved before the values are used: &#x35; is the digit 5, so far reads
    // "50", and &#95; is the underscore that completes CAM_AIR.
    const std::string fine =
        put(dir, "fine.xml",
            "<?xml version='1.0'?><!-- a scene --><scene q='&amp;&#65;'><camera>"
            "<far>&#x35;0</far><near><![CDATA[2]]></near><type>CAM&#95;AIR</type></camera></scene>\n");
    zox_xmlconfig x;
    ASSERT_TRUE(x.parse_xmlconfig(fine.c_str()));
    zox_camera cam = marked_camera();
    EXPECT_TRUE(x.get_camera(cam));
    EXPECT_EQ(cam.far_plane, 50);
    EXPECT_EQ(cam.near_plane, 2);
    EXPECT_EQ(cam.camera_type, CAM_AIR);
}

TEST(XmlConfig, Utf16NamesAndUtf16Files) {
    temp_dir dir;
    // "scène🎥.xml": a two-byte character and one outside the basic plane.
    const std::string utf8_name = "sc\xC3\xA8ne\xF0\x9F\x8E\xA5.xml";
    put(dir, utf8_name, FULL_SCENE);
    const std::string d = dir.path() + "/";
    std::u16string wide(d.begin(), d.end());
    // The camera sign lies above U+FFFF and takes two UTF-16 units here but four bytes in the
    // UTF-8 name, so the reader has to join the pair to find the file.
    wide += u"sc\u00E8ne\U0001F3A5.xml";
    const std::vector<unsigned short> path = utf16(wide);

    zox_xmlconfig x(path.data());
    zox_camera c;
    ASSERT_TRUE(x.get_camera(c)) << "the constructor parsed the file";
    EXPECT_EQ(c.far_plane, 1000);

    zox_xmlconfig y;
    std::vector<unsigned short> lone = path;
    // Counting back from the end: the terminator, "l", "m", "x", ".", then the second half of the
    // camera sign's pair. Overwriting that half leaves two high surrogates in a row, neither with
    // a partner.
    lone[lone.size() - 6] = 0xD800;  // an unpaired surrogate names no file
    log_capture log(zox_logger::logger);
    EXPECT_FALSE(y.parse_xmlconfig(lone.data()));
    EXPECT_NE(log.text().find("File was not found"), std::string::npos);
    // The cast selects the UTF-16 overload, as a bare nullptr would fit the char version equally
    // well.
    EXPECT_FALSE(y.parse_xmlconfig(static_cast<const unsigned short*>(nullptr)));

    // A scene saved as UTF-16 with a byte order mark.
    const std::string text(FULL_SCENE);
    // FF FE marks little-endian order, so each character below is written low byte first.
    // FULL_SCENE is plain ASCII, which makes the high byte zero, and its XML declaration names no
    // encoding that could contradict the mark.
    std::string bytes = "\xFF\xFE";
    for (char ch : text) {
        bytes += ch;
        bytes += '\0';
    }
    // y has just failed two parses, so this also shows that a failure does not stop the same
    // object from loading a good file later.
    ASSERT_TRUE(y.parse_xmlconfig(put(dir, "wide.xml", bytes).c_str()));
    zox_camera w;
    ASSERT_TRUE(y.get_camera(w));
    EXPECT_EQ(w.camera_type, CAM_SEM_AIR);
    EXPECT_TRUE(near3(w.origin, zox_point(0, 10, 50), 0));
}
