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
    float error = -1.0f;  // height error over the samples covered; negative until measured
    hmap_tree_node* parent = nullptr;  // null for the roots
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
    bool init(const char* hmap_dir, const char* hmap_name, const char* texture_name,
              float threshold, const zox_texture* texture);
    // Horizontal spacing of the samples and scale of the height bytes, for the
    // next init (1 and 1 until set; release_roam keeps them): vertices are then
    // (column * xz, height * y, row * xz). init's threshold stays in height
    // bytes. False (logged, nothing changed) unless both are finite and above 0.
    bool set_scale(float xz, float y);
    // Height of the drawn surface above (x, z) in the terrain's coordinates,
    // clamped to the map's square; 0 for an empty terrain.
    float height_at(float x, float z) const;
    // Re-tessellates the terrain built by init for one view, starting from the
    // last one: diamonds whose screen error is at most pixel_error merge, then
    // leaves whose screen error exceeds it split, largest first, without ever
    // passing max_triangles faces; the surface stays crack-free. A triangle's
    // screen error is its height error times viewport_height / (2 tan(fovy / 2))
    // over the distance from the eye to its nearest point; triangles outside
    // cam's frustum (which must be current) have none. cam is in the terrain's
    // own coordinates. Rewrites the faces and the draw buffer; false (with a line
    // in the library log) for an empty terrain, pixel_error not above 0,
    // viewport_height below 1, max_triangles below 2, a camera without a
    // frustum depth, or no memory.
    bool update(const zox_camera& cam, float pixel_error, int viewport_height, int max_triangles);
    // Splits plus merges the last update made.
    unsigned last_changes() const { return changes; }
    // Frees everything init made; the terrain is then empty.
    void release_roam();
    // Height at sample (x, y), row 0 the top row of the picture; the caller keeps
    // x < width and y < height.
    uint8_t HDATA(uint16_t x, uint16_t y) const { return hdata[hmap_width * y + x]; }

protected:
    bool load_hmap(const char* hmap_dir, const char* hmap_name, const char* texture_name,
                   const zox_texture* texture);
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
    // The leaf's screen error for the view set up by update.
    float node_priority(hmap_tree_node* node);
    // Faces a split of the leaf adds, forced splits included.
    unsigned split_cost(const hmap_tree_node* node) const;
    // The partner Q of the diamond P heads when both can merge (Q null on the
    // border); false when P's diamond cannot merge.
    bool diamond_partner(const hmap_tree_node* p, hmap_tree_node** q) const;
    void merge_diamond(hmap_tree_node* p, hmap_tree_node* q);
    void push_merge(hmap_tree_node* p);
    void collect_merges(hmap_tree_node* node);
    void collect_splits(hmap_tree_node* node);
    bool refill_draw_buffer(int max_triangles);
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
    uint8_t* hdata;  // hmap_width * hmap_height heights, top row first
    std::vector<hmap_tree_node*> pending;  // leaves made and not yet tested

    // Per-view state of update; kept between frames so that nothing is
    // allocated once the terrain has settled.
    struct queued {
        float priority, key_x, key_z;  // the key orders ties the same on every run
        hmap_tree_node* node;
    };
    std::vector<queued> split_queue;
    std::vector<queued> merge_queue;
    std::vector<uint32_t> free_vertices;  // vertex slots left by merges
    hmap_tree_node* free_nodes = nullptr;  // chained through left_child
    size_t leaf_count = 0;
    size_t index_capacity = 0;  // faces the draw buffer holds
    unsigned changes = 0;
    zox_point view_eye;
    float view_scale = 0;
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
