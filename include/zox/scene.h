// zox_lib scene: the octree and the XML scene reader. Both take the camera, so
// this header gives zox/camera.h too.
#ifndef ZOX_SCENE_H
#define ZOX_SCENE_H

#include <zox/camera.h>
#include <zox/export.h>
#include <zox/foundation.h>
#include <zox/math.h>
#include <zox/units.h>

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// One node of the octree: a cube, its children (inner node) or the faces whose
// triangles reach it (leaf). Nodes cannot be copied.
struct ZOX_API zox_octree_node {
    zox_point center;
    float half_size = 0;
    int leaf = 1;                       // 1 leaf, 0 inner node
    zox_octree_node* children[8] = {};  // owned; created only where faces are
    std::vector<zox_face*> faces;       // leaves: faces reaching the cube, not owned
    unsigned char depth = 0;            // 0 for the root

    zox_octree_node() = default;
    zox_octree_node(const zox_octree_node&) = delete;
    zox_octree_node& operator=(const zox_octree_node&) = delete;
};

// Culls the triangles of a static scene of references against the camera's
// frustum by refilling their meshes' draw buffers each frame. All references
// share the frame of the first one added: the vertices of every later one are
// rewritten into it, so their units must not be shared with other references.
// Units must outlive the tree and keep their face arrays. Octrees cannot be
// copied.
class ZOX_API zox_octree {
public:
    static const int FACES_FOR_SPLIT = 200;  // a leaf with more faces is split
    static const int MAX_LEAF_SIZE = 200;    // a leaf with a larger half size is split
    // Splitting stops at this depth: a leaf there keeps all its faces, so faces
    // that all meet in one point cannot split without end.
    static const unsigned MAX_DEPTH = 20;
    // Two bounds on the size, whatever the faces: a leaf split for its face
    // count stays a leaf when one child would get more than SPLIT_SHARE_NUM /
    // SPLIT_SHARE_DEN of its faces (faces overlapping in a plane, sharing an
    // edge or meeting in a point: splitting them only copies them); and no split
    // is made that would bring the face entries of all leaves past
    // MAX_ENTRIES_PER_FACE x (faces + 1). So a tree holds at most that many
    // entries, and besides the root at most MAX_DEPTH nodes per entry (a face
    // alone in a corner of a large scene ends a chain of nodes one per level).
    static const unsigned SPLIT_SHARE_NUM = 7;
    static const unsigned SPLIT_SHARE_DEN = 8;
    static const unsigned MAX_ENTRIES_PER_FACE = 8;

    zox_octree();
    ~zox_octree();
    zox_octree(const zox_octree&) = delete;
    zox_octree& operator=(const zox_octree&) = delete;

    // Appends r and carries its first unit's vertices into the shared frame. A
    // reference with levels of detail is refused (logged, false).
    bool add_unitref(zox_unitref* r);
    // (Re)builds the tree from every reference added; false when a node cannot
    // be allocated, and the tree is then empty (drawing it queues nothing).
    // A face goes to every child whose cube its bounding box enters and its
    // plane crosses; one that reaches none (lying in a plane between children or
    // in the root's surface) goes to the child holding its centroid.
    bool octree_create();
    // Frees every node; the node and face counts return to 0, max_depth stays.
    void octree_release();
    // Empties every draw buffer, then queues the faces of the leaves that the
    // camera's frustum reaches, each at most once per frame (frame must grow
    // from call to call; the tree keeps the stamps, the faces' own are left
    // alone): three indices per face, or its three edges (six) for a unit in
    // outline mode. The camera is carried into the tree's frame and
    // restored; its frustum is left in the tree's frame. Returns the faces queued.
    // flag is unused. It issues no OpenGL command: drawing the references
    // afterwards draws what it queued.
    unsigned int octree_draw(bool flag, zox_camera* camera, unsigned int frame);

protected:
    std::vector<zox_unitref*> unitrefs;  // not owned
    zox_octree_node* root;

public:
    int inner_count;         // inner nodes
    int leaf_count;          // leaves
    int face_count;          // face entries held by all leaves
    unsigned int max_depth;  // deepest node created since construction

protected:
    size_t entry_budget;  // the face entries the tree being built may hold

    // What a draw reads, laid out flat when the tree is built, so that it
    // touches neither the nodes nor the face records: the nodes in depth-first
    // order (children in index order), each with the range of entries its
    // subtree holds, so that a subtree wholly in view is one run of entries;
    // and the entries, the leaves' faces in that order with their indices
    // copied. Within a leaf the entries are grouped by mesh behind a mark, which
    // keeps the order of each mesh's faces. The tree keeps its own stamps: one
    // per face that several leaves hold, one per leaf for the faces it alone
    // holds (those are queued exactly when their leaf is).
    struct draw_node {
        zox_point center;
        float radius;         // of the bounding sphere, half_size x 1.732
        uint32_t first, end;  // entries of the subtree
        uint32_t next;        // the node after the subtree
        uint32_t leaf;
    };
    struct draw_entry {
        // A face's corners; for a mark: the mesh slot, the leaf slot, and 1 on
        // the leaf's first mark.
        uint32_t idx[3];
        uint32_t tag;  // MESH_MARK, SOLE_FACE, or the stamp slot of a shared face
    };
    struct draw_mesh {
        zox_mesh* mesh;
        uint32_t* out;  // during a draw: the mesh's draw buffer, its fill, its mode
        uint32_t used;
        bool outline;
    };
    static const uint32_t MESH_MARK = 0xffffffffu;
    static const uint32_t SOLE_FACE = 0xfffffffeu;
    std::vector<draw_node> draw_nodes;
    std::vector<draw_entry> draw_entries;
    std::vector<draw_mesh> draw_meshes;
    std::vector<uint32_t> face_stamps;  // frame that last queued each shared face
    std::vector<uint32_t> leaf_stamps;  // frame that last queued each leaf's own faces

protected:
    // Level 0's model of a reference, or null when it has none.
    static zox_mdata* model_of(const zox_unitref* r);
    void find_bounding_box(zox_point& center, float& half_size);
    zox_octree_node* init_new_node(const zox_point& center, float half_size, unsigned char depth);
    bool octree_recursive_create(zox_octree_node* node, zox_face* face, unsigned char depth);
    bool octree_split_node(zox_octree_node* node, unsigned char depth);
    bool add_to_child(zox_octree_node* node, zox_face* face, unsigned char depth);
    // The children of node whose cubes the face reaches (by the rule above),
    // into reached; returns how many (1 to 8).
    int children_reached(const zox_octree_node* node, const zox_face* face, int reached[8]) const;
    bool octree_in_cube(const zox_point* const points[3], const zox_plane* plane, const zox_point& center,
                        float half_size) const;
    void octree_recursive_release(zox_octree_node* node);
    // The node-by-node walk over the tree itself, stamping the face records;
    // octree_draw walks the flat layout above instead, to the same faces.
    unsigned int octree_draw_recursive(zox_octree_node* node, const zox_frustum* frustum, unsigned int frame,
                                       bool test);
    unsigned int octree_draw_leaf(zox_octree_node* node, const zox_frustum* frustum, unsigned int frame);
    zox_point get_new_center(int i, const zox_point& c, float h) const;
    // Lays out what octree_draw reads from the tree built; false when out of memory.
    bool build_draw_plan();
    void clear_draw_plan();
    // Queues the faces of entries [first, end) not queued yet this frame.
    unsigned int draw_entries_in(uint32_t first, uint32_t end, unsigned int frame);
};

// ---------------------------------------------------------------------------
// Reads the camera of an XML scene file: every element child of
// //scene/camera ("type", "near", "far", "fovy", "position", "lookat", "up") in
// document order. External entities are never fetched. Failures go to the
// library log. Readers cannot be copied.
namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

class ZOX_API zox_xmlconfig {
public:
    zox_xmlconfig();
    // parse_xmlconfig(path); the result is not kept.
    explicit zox_xmlconfig(const unsigned short* path);
    // Releases what release() would.
    ~zox_xmlconfig();
    zox_xmlconfig(const zox_xmlconfig&) = delete;
    zox_xmlconfig& operator=(const zox_xmlconfig&) = delete;

    // Loads and parses the file named by the zero-terminated UTF-16 path; true
    // when a parsed document is held. A document held from an earlier call is
    // given back first. A file that cannot be read or parsed logs the parser's
    // reason (and the byte offset of a syntax error) and leaves no document.
    bool parse_xmlconfig(const unsigned short* path);
    // The same for a UTF-8 path.
    bool parse_xmlconfig(const char* path);
    // Applies the document's camera elements to camera; true when every selected
    // element was handled, false without a document, when the document has no
    // //scene/camera element, or at a point element that does not have exactly
    // three children. Settings applied before a failure
    // stay applied. Numbers convert like strtod in the C locale ("12.5m" is
    // 12.5, "abc" is 0), narrowed to float.
    bool get_camera(zox_camera& camera);
    // Gives back the document; harmless when called again.
    void release();

private:
    pugi::xml_document* pXMLDom;  // the loaded document, null when none
    std::string bstr;             // scratch: the query, node names and texts
    std::string var;              // the file name passed to the load

    // A new, empty document, or null (logged) when it cannot be allocated.
    pugi::xml_document* dom_from_parser();
    // Reads the three children of a point element into p; false otherwise.
    bool get_point(const pugi::xml_node& node, zox_point& p);
    // Logs the printf-style message and the parser's reason, then releases.
    void report_parse_error(const char* reason, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
};

#endif
