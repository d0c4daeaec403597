// zox_lib terrain: a heightmap tessellated by a ROAM binary triangle tree into an
// ordinary unit, once to a height error or for each view to a screen error.
#ifndef ZOX_TERRAIN_H
#define ZOX_TERRAIN_H

#include <zox/export.h>
#include <zox/foundation.h>
#include <zox/units.h>

#include <cstdint>
#include <vector>

// One triangle of the tree: face.idx = (apex, left vertex, right vertex). A node
// has two children or none; neighbour pointers live on leaves only and are null
// on the border of the square.
struct ZOX_API hmap_tree_node {
    uint8_t level = 0;
    zox_face face;
    hmap_tree_node* left_child = nullptr;       // (new vertex, right vertex, apex)
    hmap_tree_node* right_child = nullptr;      // (new vertex, apex, left vertex)
    hmap_tree_node* right_neighbour = nullptr;  // across apex - right vertex
    hmap_tree_node* left_neighbour = nullptr;   // across left vertex - apex
    hmap_tree_node* base_neighbour = nullptr;   // across the hypotenuse
    float error = -1.0f;                        // height error over the samples covered; negative until measured
    // Where the node's error is kept in zox_roam's error cache (roots 2 and 3,
    // children of node i at 2i and 2i + 1); 0 beyond the cached levels.
    uint32_t tree_index = 0;
    hmap_tree_node* parent = nullptr;  // null for the roots
    // zox_roam::update's records, unused by init: the screen error the node is
    // queued at (a leaf: its own; a diamond's queued half: the diamond's largest),
    // for a queued half the larger of its and its partner's own, and where the
    // node sits in the split or merge queue (a leaf in the first, a queued half
    // in the second), in the recheck schedule and in the face list (a leaf).
    float priority = 0.0f;
    float halves_priority = 0.0f;
    uint32_t queue_slot = 0xffffffffu;
    uint32_t recheck_slot = 0xffffffffu;
    uint32_t face_slot = 0xffffffffu;
};

class zox_camera;

// A terrain: one mesh whose vertices are (column, height, row) in heightmap
// units times set_scale's factors, heights sampled bilinearly, with one material
// (DEFAULT_MTL) and the terrain texture repeated once per height sample. It
// draws, culls and lights like any unit. Terrains cannot be copied.
class ZOX_API zox_roam : public zox_unit {
public:
    // Every shallower triangle is split, unless its legs are shorter than one
    // sample (a small map). There is no depth limit: a triangle is split while its
    // error exceeds the threshold and one of its legs spans a sample or more.
    static const int ROAM_MIN_LEVEL = 8;

    zox_roam();
    ~zox_roam();
    zox_roam(const zox_roam&) = delete;
    zox_roam& operator=(const zox_roam&) = delete;

    // Builds the terrain (release_roam() first) from the TGA heightmap
    // hmap_dir + hmap_name (joined as given, no separator added), whose red
    // component is the height. The texture is texture when non-null (no file is
    // read), otherwise loaded from texture_name. threshold is the largest
    // tolerated height error, 0 or more: every triangle ends within it at every
    // sample it covers (triangles whose legs are shorter than a sample aside).
    // Vertex heights are the map sampled bilinearly at the vertex. Returns
    // false, with a line in the library log, on any failure.
    bool init(const char* hmap_dir, const char* hmap_name, const char* texture_name, float threshold,
              const zox_texture* texture);
    // Horizontal spacing of the samples and scale of the height bytes, for the
    // next init (1 and 1 until set; release_roam keeps them): vertices are then
    // (column * xz, height * y, row * xz). init's threshold stays in height
    // bytes. False (logged, nothing changed) unless both are finite and above 0.
    bool set_scale(float xz, float y);
    // Height of the drawn surface above (x, z) in the terrain's coordinates,
    // clamped to the map's square; 0 for an empty terrain.
    float height_at(float x, float z) const;
    // Re-tessellates the terrain built by init for one view, starting from the
    // last one: diamonds whose screen error is at most pixel_error merge, leaves
    // whose screen error exceeds it split, largest first, without ever passing
    // max_triangles faces; where the budget binds, the diamond of least error
    // merges to make room for the leaf of largest error while that trades a
    // smaller error for a larger one. The surface stays crack-free. A
    // triangle's screen error is its height error times viewport_height /
    // (2 tan(fovy / 2)) over the distance from the eye to its nearest point;
    // triangles outside cam's frustum (which must be current) have none; a
    // diamond's is the largest of its four triangles and of the two it merges
    // into. Between updates each queued error is recomputed only once the eye
    // and the frustum's sides have moved far enough for it to have crossed
    // pixel_error (or, while the budget binds, to have changed by a quarter), so
    // an update costs in proportion to what the motion changed. cam is in the
    // terrain's own coordinates. Rewrites the changed faces and their entries in
    // the draw buffer; the faces of root_a's half stay listed first. False
    // (with a line in the library log) for an empty terrain, pixel_error not
    // above 0, viewport_height below 1, max_triangles below 2, a camera without
    // a frustum depth, or no memory.
    bool update(const zox_camera& cam, float pixel_error, int viewport_height, int max_triangles);
    // Splits plus merges the last update made.
    unsigned last_changes() const { return changes; }
    // Frees everything init made; the terrain is then empty.
    void release_roam();
    // Height at sample (x, y), row 0 the top row of the picture; the caller keeps
    // x < width and y < height.
    uint8_t HDATA(uint16_t x, uint16_t y) const { return hdata[hmap_width * y + x]; }

protected:
    bool load_hmap(const char* hmap_dir, const char* hmap_name, const char* texture_name, const zox_texture* texture);
    bool create_basic_mdata();
    hmap_tree_node* NEW_NODE();
    // Splits the leaf node once, first splitting a coarser base neighbour and
    // then the partner across the base, so the surface stays crack-free; every
    // new leaf is queued on `pending`.
    bool split_node(hmap_tree_node* node, zox_vertices_array* vertices);
    bool split_diamond(hmap_tree_node* node, unsigned vertex, hmap_tree_node* partner_left_child,
                       hmap_tree_node* partner_right_child);
    // Map height at (x, z) in samples, bilinear between the four samples around.
    float sample_height(float x, float z) const;
    // Largest |map - surface| over the samples the leaf's triangle covers
    // (cached); 0 when the triangle may not split.
    float node_error(hmap_tree_node* node, const std::vector<zox_vertex>& vs) const;
    // True when one of the node's legs spans a sample or more.
    bool can_split(const hmap_tree_node* node, const std::vector<zox_vertex>& vs) const;
    bool get_faces(hmap_tree_node* node, zox_faces_array* faces);
    // The node's screen error for the view set up by update, and in *slack how
    // far the view may move (view_motion's measure) before it could cross the
    // pixel error or, while the budget binds, change by a quarter.
    float node_priority(hmap_tree_node* node, float* slack);
    // Faces a split of the leaf adds, forced splits included.
    unsigned split_cost(const hmap_tree_node* node) const;
    // The partner Q of the diamond P heads when both can merge (Q null on the
    // border); false when P's diamond cannot merge.
    bool diamond_partner(const hmap_tree_node* p, hmap_tree_node** q) const;
    void merge_diamond(hmap_tree_node* p, hmap_tree_node* q);
    // update's steps: the queues, schedule and face list built from the tree
    // (first update), a split or merge with all they change, a node's queue
    // entries refreshed.
    bool start_view();
    bool update_split(hmap_tree_node* leaf);
    bool update_merge(hmap_tree_node* p, hmap_tree_node* q);
    bool queue_leaf(hmap_tree_node* leaf);
    void unqueue(hmap_tree_node* node);
    void refresh_diamond(hmap_tree_node* node);
    void requeue_diamond_of(hmap_tree_node* leaf);
    void recheck(hmap_tree_node* node);
    void schedule(hmap_tree_node* node, float slack);
    bool add_face(hmap_tree_node* leaf);
    void remove_face(hmap_tree_node* leaf);
    void put_face(size_t slot, hmap_tree_node* leaf);
    bool grow_draw_buffer(size_t faces);
    void release_roam_recursive(hmap_tree_node* node);

    uint8_t min_level;  // ROAM_MIN_LEVEL after init
    uint8_t max_level;  // the deepest leaf's level after init
    hmap_tree_node* root_a;
    hmap_tree_node* root_b;
    uint16_t hmap_width;
    uint16_t hmap_height;
    uint16_t tex_width;
    uint16_t tex_height;
    float inv_width;
    float inv_height;
    uint8_t* hdata;                        // hmap_width * hmap_height heights, top row first
    std::vector<hmap_tree_node*> pending;  // leaves made and not yet tested
    // Errors by tree_index, negative until measured, for the levels whose
    // triangles cover enough samples to be worth keeping: a region merged away
    // and refined again measures nothing twice.
    mutable std::vector<float> error_cache;

    // Per-view state of update, kept between frames: the queues, the recheck
    // schedule and the face list change only where a split or merge or a
    // recheck touches them, and nothing is allocated once the terrain has
    // settled.
    struct queued {
        float priority, key_x, key_z;  // the key orders ties the same on every run
        hmap_tree_node* node;
    };
    struct due {
        double at;  // view_motion at which the node's queued error must be recomputed
        hmap_tree_node* node;
    };
    std::vector<queued> split_queue;          // every leaf, largest error on top
    std::vector<queued> merge_queue;          // diamonds by one half, least error on top; some may no longer merge
    std::vector<due> recheck_queue;           // soonest on top
    std::vector<hmap_tree_node*> face_nodes;  // the leaf of each face
    size_t faces_a = 0;                       // faces of root_a's half, listed first
    std::vector<uint32_t> free_vertices;      // vertex slots left by merges
    hmap_tree_node* free_nodes = nullptr;     // chained through left_child
    size_t index_capacity = 0;                // faces the draw buffer holds
    unsigned changes = 0;
    bool view_ready = false;    // the records above describe the tree
    bool budget_bound = false;  // the last update stopped at the budget
    double view_motion = 0;     // how far eye and frustum have moved, summed over updates
    zox_point view_eye;
    std::vector<zox_plane> view_planes;  // the frustum's sides at the last update
    float view_scale = 0;
    float view_error = 0;  // pixel_error of the last update
    float view_reach = 0;  // the largest distance of a terrain point from the origin
    const zox_camera* view_cam = nullptr;
    float scale_xz = 1.0f;
    float scale_y = 1.0f;

    // NEW_NODE hands out nodes from these blocks (NODE_BLOCK nodes each, owned);
    // release_roam frees them.
    static const unsigned NODE_BLOCK = 4096;
    std::vector<hmap_tree_node*> node_blocks;
    unsigned node_block_used;  // nodes taken from the last block
};

#endif
