// The subdivision peers behind plain interfaces, each compiled in its own
// translation unit (CGAL is heavy to compile; OpenMesh brings its own world).
#ifndef ZOX_BENCH_IMPORT_PEERS_H
#define ZOX_BENCH_IMPORT_PEERS_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct tri_soup {
    std::vector<float> pos;       // x, y, z per vertex
    std::vector<uint32_t> index;  // a, b, c per triangle
};

// Each peer keeps a prepared copy of the input in its own mesh type; run()
// copies that (not timed by the caller) into a fresh working mesh, then subdivides it
// `levels` times with Loop's scheme and returns the face count; vertices() is
// the working mesh's vertex count.
class peer_mesh {
public:
    virtual ~peer_mesh() = default;
    virtual void reset() = 0;                  // working mesh := prepared copy
    virtual size_t subdivide(int levels) = 0;  // Loop subdivision of the working mesh
    virtual size_t vertices() const = 0;
};

peer_mesh* make_openmesh(const tri_soup& soup);
peer_mesh* make_cgal(const tri_soup& soup);

#endif
