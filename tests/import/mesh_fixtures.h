// Small meshes built in code for the welding and subdivision tests.
#ifndef ZOX_TESTS_IMPORT_MESH_FIXTURES_H
#define ZOX_TESTS_IMPORT_MESH_FIXTURES_H

#include <zox/foundation.h>

#include "support/model_builders.h"

#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

namespace fixtures {

using zox_test::face;
using zox_test::vertex;

// make_mesh without a material, under the name these tests use.
inline zox_mesh mesh(std::initializer_list<zox_vertex> verts, std::initializer_list<zox_face> faces) {
    return zox_test::make_mesh(verts, faces);
}

inline bool same_bits(const zox_vertex& a, const zox_vertex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool same_bits(const zox_point& a, const zox_point& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The closed regular tetrahedron on alternate corners of a cube, outward winding.
inline zox_mesh tetrahedron() {
    return mesh({vertex(1, 1, 1, 0, 0), vertex(1, -1, -1, 1, 0), vertex(-1, 1, -1, 0, 1), vertex(-1, -1, 1, 1, 1)},
                {face(0, 1, 2), face(0, 3, 1), face(0, 2, 3), face(1, 3, 2)});
}

// A (w+1) x (h+1) grid of unit squares in the xy plane, each split along the
// same diagonal, so every interior vertex has six neighbours.
inline zox_mesh grid(uint32_t w, uint32_t h) {
    zox_mesh m;
    m.frames.resize(1);
    m.mtl = -1;
    for (uint32_t y = 0; y <= h; ++y)
        for (uint32_t x = 0; x <= w; ++x)
            m.frames[0].vertices.push_back(vertex(float(x), float(y), float((x * 7 + y * 3) % 5) * 0.25f,
                                                  float(x) / float(w), float(y) / float(h)));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
            m.faces.faces.push_back(face(a, b, d));
            m.faces.faces.push_back(face(a, d, c));
        }
    return m;
}

}  // namespace fixtures

#endif
