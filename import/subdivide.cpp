// One level of Loop subdivision of a mesh's first vertex set.
//
// Edges are keyed by (smaller, larger) end index and numbered in key order. The
// sides of all faces are bucketed by their smaller end (count, prefix offsets,
// fill) and each bucket is sorted by the larger end, which yields the key order
// without a node per edge; the faces of each vertex go into flat lists the same
// way. Each side entry keeps its face and side number, so the faces on an edge
// stay in face order and the first two on a non-manifold edge are its two
// lowest-numbered faces.
#include <zox/import.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const double pi = 3.14159265358979323846;

// Flat adjacency: the items of key k are items[first[k] .. first[k + 1]).
struct buckets {
    std::vector<uint32_t> first;
    std::vector<uint64_t> items;
};

void sort_small(uint64_t* a, uint32_t n) {
    if (n > 24) {
        std::sort(a, a + n);
        return;
    }
    for (uint32_t i = 1; i < n; ++i) {
        const uint64_t x = a[i];
        uint32_t j = i;
        for (; j > 0 && a[j - 1] > x; --j) a[j] = a[j - 1];
        a[j] = x;
    }
}

void sort_small(uint32_t* a, uint32_t n) {
    if (n > 24) {
        std::sort(a, a + n);
        return;
    }
    for (uint32_t i = 1; i < n; ++i) {
        const uint32_t x = a[i];
        uint32_t j = i;
        for (; j > 0 && a[j - 1] > x; --j) a[j] = a[j - 1];
        a[j] = x;
    }
}

// Each face's index, once per corner, under that corner's vertex, in face order.
void build_vertex_faces(const std::vector<zox_face>& faces, uint32_t nverts, std::vector<uint32_t>& first,
                        std::vector<uint32_t>& list) {
    first.assign(size_t(nverts) + 1, 0);
    for (const zox_face& f : faces)
        for (uint32_t k : f.idx) ++first[k + 1];
    for (uint32_t v = 0; v < nverts; ++v) first[v + 1] += first[v];
    list.resize(faces.size() * 3);
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (uint32_t f = 0; f < faces.size(); ++f)
        for (uint32_t k : faces[f].idx) list[fill[k]++] = f;
}

// Every side (face f, side i from corner i to corner i + 1) under its smaller
// end, as (larger end << 32 | 3f + i); sorting a bucket orders it by the larger
// end and then by face and side.
void build_edge_sides(const std::vector<zox_face>& faces, uint32_t nverts, buckets& b) {
    b.first.assign(size_t(nverts) + 1, 0);
    for (const zox_face& f : faces)
        for (int i = 0; i < 3; ++i) ++b.first[std::min(f.idx[i], f.idx[(i + 1) % 3]) + 1];
    for (uint32_t v = 0; v < nverts; ++v) b.first[v + 1] += b.first[v];
    b.items.resize(faces.size() * 3);
    std::vector<uint32_t> fill(b.first.begin(), b.first.end() - 1);
    for (uint32_t f = 0; f < faces.size(); ++f) {
        const uint32_t* idx = faces[f].idx;
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t a = idx[i], c = idx[(i + 1) % 3];
            b.items[fill[std::min(a, c)]++] = uint64_t(std::max(a, c)) << 32 | (3 * f + i);
        }
    }
    for (uint32_t v = 0; v < nverts; ++v) sort_small(&b.items[b.first[v]], b.first[v + 1] - b.first[v]);
}

// Numbers the edges in key order: side_edge[3f + i] = V + k for the k-th edge.
// Returns the number of edges.
uint32_t number_edges(const buckets& b, uint32_t nverts, std::vector<uint32_t>& side_edge) {
    uint32_t k = 0;
    for (uint32_t lo = 0; lo < nverts; ++lo) {
        const uint32_t end = b.first[lo + 1];
        for (uint32_t j = b.first[lo]; j < end; ++k) {
            const uint32_t hi = uint32_t(b.items[j] >> 32);
            for (; j < end && uint32_t(b.items[j] >> 32) == hi; ++j) side_edge[uint32_t(b.items[j])] = nverts + k;
        }
    }
    return k;
}

uint32_t opposite_corner(const zox_face& f, uint32_t a, uint32_t b) { return f.idx[0] + f.idx[1] + f.idx[2] - a - b; }

// The new vertex of every edge, appended in key order.
void create_edge_vertices(const buckets& b, const std::vector<zox_face>& faces, uint32_t nverts,
                          std::vector<zox_vertex>& out) {
    for (uint32_t lo = 0; lo < nverts; ++lo) {
        const uint32_t end = b.first[lo + 1];
        for (uint32_t j = b.first[lo]; j < end;) {
            const uint32_t hi = uint32_t(b.items[j] >> 32);
            uint32_t run = j + 1;
            while (run < end && uint32_t(b.items[run] >> 32) == hi) ++run;
            const zox_vertex& va = out[lo];
            const zox_vertex& vb = out[hi];
            zox_vertex v;
            if (run - j == 1) {
                v.pos = (va.pos + vb.pos) * 0.5f;
            } else {
                const uint32_t o0 = opposite_corner(faces[uint32_t(b.items[j]) / 3], lo, hi);
                const uint32_t o1 = opposite_corner(faces[uint32_t(b.items[j + 1]) / 3], lo, hi);
                v.pos = ((va.pos + vb.pos) * 3.0f + out[o0].pos + out[o1].pos) * 0.125f;
            }
            v.u = (va.u + vb.u) * 0.5f;
            v.v = (va.v + vb.v) * 0.5f;
            out.push_back(v);
            j = run;
        }
    }
}

void create_faces(const std::vector<zox_face>& faces, const std::vector<uint32_t>& side_edge,
                  std::vector<zox_face>& out) {
    out.resize(faces.size() * 4);
    for (size_t f = 0; f < faces.size(); ++f) {
        const uint32_t* i = faces[f].idx;
        const uint32_t m0 = side_edge[3 * f], m1 = side_edge[3 * f + 1], m2 = side_edge[3 * f + 2];
        zox_face* o = &out[4 * f];
        o[0].idx[0] = i[0], o[0].idx[1] = m0, o[0].idx[2] = m2;
        o[1].idx[0] = i[1], o[1].idx[1] = m1, o[1].idx[2] = m0;
        o[2].idx[0] = i[2], o[2].idx[1] = m2, o[2].idx[2] = m1;
        o[3].idx[0] = m0, o[3].idx[1] = m1, o[3].idx[2] = m2;
    }
}

// Moves every vertex that a face uses, reading only source positions.
void move_old_points(const std::vector<zox_vertex>& src, const std::vector<zox_face>& faces,
                     const std::vector<uint32_t>& first, const std::vector<uint32_t>& list,
                     std::vector<zox_vertex>& out) {
    std::vector<uint32_t> nb;
    const uint32_t nverts = uint32_t(src.size());
    for (uint32_t p = 0; p < nverts; ++p) {
        const uint32_t nfaces = first[p + 1] - first[p];
        if (nfaces == 0) continue;
        nb.clear();
        for (uint32_t j = first[p]; j < first[p + 1]; ++j)
            for (uint32_t k : faces[list[j]].idx)
                if (k != p) nb.push_back(k);
        const uint32_t n = uint32_t(nb.size());
        if (n < 2) continue;  // named only at two or three corners of its faces: stays
        sort_small(nb.data(), n);

        // The neighbours that occur once, scanned as: the first entry, the last,
        // then the middle ones ascending (a later one replaces `second`).
        bool has_first = false, has_second = false;
        uint32_t bfirst = 0, bsecond = 0;
        if (nb[0] != nb[1]) has_first = true, bfirst = nb[0];
        if (nb[n - 1] != nb[n - 2]) has_second = true, bsecond = nb[n - 1];
        for (uint32_t j = 1; j + 1 < n; ++j) {
            if (nb[j] == nb[j - 1] || nb[j] == nb[j + 1]) continue;
            if (!has_first)
                has_first = true, bfirst = nb[j];
            else
                has_second = true, bsecond = nb[j];
        }

        const zox_point& pp = src[p].pos;
        zox_point sum;
        uint32_t distinct = 0;
        for (uint32_t j = 0; j < n; ++j) {
            if (j > 0 && nb[j] == nb[j - 1]) continue;
            sum += src[nb[j]].pos;
            ++distinct;
        }
        if (distinct == nfaces) {
            if (distinct == 6) {
                out[p].pos = pp * 0.625f + sum * 0.0625f;
            } else {
                const double c = 3.0 + 2.0 * std::cos(2.0 * pi / distinct);
                const float beta = float((0.625 - c * c / 64.0) / distinct);
                out[p].pos = pp * (1.0f - float(distinct) * beta) + sum * beta;
            }
        } else if (has_first && has_second) {
            out[p].pos = pp * 0.75f + (src[bfirst].pos + src[bsecond].pos) * 0.125f;
        }
        // A boundary vertex without two neighbours that occur once (a non-manifold
        // fan) keeps its position.
    }
}

void print_count(const char* what, size_t n) {
    std::printf("%s%zu\n", what, n);
    std::fflush(stdout);
}

}  // namespace

zox_mesh subdivide(const zox_mesh& src) {
    static const std::vector<zox_vertex> no_vertices;
    const std::vector<zox_vertex>& verts = src.frames.empty() ? no_vertices : src.frames[0].vertices;
    const std::vector<zox_face>& faces = src.faces.faces;
    const uint32_t nverts = uint32_t(verts.size());
#ifndef NDEBUG
    for (const zox_face& f : faces)
        for (uint32_t k : f.idx) assert(k < nverts && "face index outside the first vertex set");
#endif

    std::fputs("Starting to subdivide...\n", stdout);
    print_count("number of vertices = ", verts.size());
    print_count("number of faces = ", faces.size());

    zox_mesh out;
    out.unit = src.unit;
    out.mtl = src.mtl;
    out.size = src.size;
    for (int i = 0; i < 3; ++i) {
        out.lights[i] = src.lights[i];
        out.bump_lights[i] = src.bump_lights[i];
    }
    out.frames.resize(1);

    std::fputs("Build maps...\n", stdout);
    std::vector<uint32_t> vf_first, vf_list;
    build_vertex_faces(faces, nverts, vf_first, vf_list);
    buckets sides;
    build_edge_sides(faces, nverts, sides);
    std::vector<uint32_t> side_edge(faces.size() * 3);
    const uint32_t nedges = number_edges(sides, nverts, side_edge);

    std::fputs("Create new vertices...\n", stdout);
    std::vector<zox_vertex>& nv = out.frames[0].vertices;
    nv.reserve(size_t(nverts) + nedges);
    nv = verts;
    for (zox_vertex& v : nv) v.ts_stamp = 0;
    create_edge_vertices(sides, faces, nverts, nv);
    std::vector<uint64_t>().swap(sides.items);

    std::fputs("Create new faces...\n", stdout);
    create_faces(faces, side_edge, out.faces.faces);

    std::fputs("Move old points...\n", stdout);
    move_old_points(verts, faces, vf_first, vf_list, nv);

    std::fputs("Finalizing...\n", stdout);
    return out;
}
