// One level of Loop subdivision of a mesh's first vertex set.
//
// Edges are keyed by (smaller, larger) end index and numbered in key order. No
// map is built: every side of every face whose two ends differ goes, as
// (other end << 32 | side number), into the flat list of each of its ends
// (count, prefix offsets, fill), and each vertex's list is sorted. For a vertex
// p that sorted list is, at once, p's sorted neighbour list (every corner of a
// face other than p, once per corner at which the face names p) and, for each
// larger neighbour q, the sides of edge (p, q) in face order, so walking the
// vertices in ascending order visits the edges in key order. Sides whose two
// ends are one vertex are kept aside and numbered first at their vertex. The
// new vertices and faces are built in small blocks that stay in cache and
// appended to the new mesh's arrays, so each record reaches memory once.
#include <zox/import.h>

#include "foundation/log_sink.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Reserves room for n elements and asks for huge pages on a large block before
// it is first touched: with 4 KB pages, faulting in the fresh memory of a level
// costs about as much as filling it.
template <class T>
void reserve_huge(std::vector<T>& v, size_t n) {
    v.reserve(n);
    const size_t bytes = n * sizeof(T);
    const uintptr_t huge = uintptr_t(2) << 20;
    if (bytes < 2 * huge) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(v.data());
    const uintptr_t a = (start + huge - 1) & ~(huge - 1), e = (start + bytes) & ~(huge - 1);
    if (e > a) madvise(reinterpret_cast<void*>(a), e - a, MADV_HUGEPAGE);
}

const double pi = 3.14159265358979323846;

template <class T>
void sort_small(T* a, uint32_t n) {
    if (n > 32) {
        std::sort(a, a + n);
        return;
    }
    for (uint32_t i = 1; i < n; ++i) {
        const T x = a[i];
        uint32_t j = i;
        for (; j > 0 && a[j - 1] > x; --j) a[j] = a[j - 1];
        a[j] = x;
    }
}

uint32_t other_end(uint64_t entry) { return uint32_t(entry >> 32); }
uint32_t side_of(uint64_t entry) { return uint32_t(entry); }

// What one level reads, in compact arrays so that its random accesses touch 12
// bytes per face or vertex rather than whole records.
struct source {
    std::vector<uint32_t> idx;  // three corners per face
    std::vector<zox_point> pos;
    std::vector<float> uv;      // u, v per vertex
};

// The sorted side lists of every vertex, the sides that start and end at one
// vertex, and each vertex's number of corners.
struct adjacency {
    std::vector<uint32_t> first;   // vertex p's entries: items[first[p] .. first[p + 1])
    std::vector<uint64_t> items;   // (other end << 32 | side), sorted per vertex
    std::vector<uint64_t> loops;   // (vertex << 32 | side), sorted
    std::vector<uint32_t> corners;
    uint32_t edges = 0;            // distinct edge keys
};

// Compacts the faces and vertices and counts each vertex's corners and side
// entries in the same pass.
void read_source(const std::vector<zox_vertex>& verts, const std::vector<zox_face>& faces, source& src,
                 adjacency& adj) {
    const uint32_t nverts = uint32_t(verts.size());
    reserve_huge(src.pos, nverts);
    reserve_huge(src.uv, size_t(nverts) * 2);
    src.pos.resize(nverts);
    src.uv.resize(size_t(nverts) * 2);
    for (uint32_t v = 0; v < nverts; ++v) {
        src.pos[v] = verts[v].pos;
        src.uv[2 * v] = verts[v].u;
        src.uv[2 * v + 1] = verts[v].v;
    }
    reserve_huge(src.idx, faces.size() * 3);
    src.idx.resize(faces.size() * 3);
    adj.first.assign(size_t(nverts) + 1, 0);
    adj.corners.assign(nverts, 0);
    uint32_t* count = adj.first.data() + 1;
    for (size_t f = 0; f < faces.size(); ++f) {
        const uint32_t* c = faces[f].idx;
        uint32_t* out = &src.idx[3 * f];
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t a = c[i], b = c[i == 2 ? 0 : i + 1];
            out[i] = a;
            ++adj.corners[a];
            if (a != b) {
                ++count[a];
                ++count[b];
            } else {
                adj.loops.push_back(uint64_t(a) << 32 | (3 * f + i));
            }
        }
    }
}

// Fills and sorts every vertex's side list; the counts are in place.
void build_adjacency(const source& src, adjacency& adj) {
    const uint32_t nverts = uint32_t(src.pos.size());
    for (uint32_t v = 0; v < nverts; ++v) adj.first[v + 1] += adj.first[v];
    reserve_huge(adj.items, adj.first[nverts]);
    adj.items.resize(adj.first[nverts]);
    std::vector<uint32_t> fill(adj.first.begin(), adj.first.end() - 1);
    uint64_t* items = adj.items.data();
    const size_t nfaces = src.idx.size() / 3;
    for (size_t f = 0; f < nfaces; ++f) {
        const uint32_t* c = &src.idx[3 * f];
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t a = c[i], b = c[i == 2 ? 0 : i + 1];
            if (a == b) continue;
            const uint64_t s = 3 * f + i;
            items[fill[a]++] = uint64_t(b) << 32 | s;
            items[fill[b]++] = uint64_t(a) << 32 | s;
        }
    }
    for (uint32_t v = 0; v < nverts; ++v) {
        uint64_t* list = items + adj.first[v];
        const uint32_t n = adj.first[v + 1] - adj.first[v];
        sort_small(list, n);
        uint32_t last = v;  // counts the distinct larger neighbours
        for (uint32_t j = 0; j < n; ++j)
            if (other_end(list[j]) > last) last = other_end(list[j]), ++adj.edges;
    }
    // Loops come in side order, so they are in (vertex, side) order only after a
    // sort; they are few.
    std::sort(adj.loops.begin(), adj.loops.end());
    for (size_t j = 0; j < adj.loops.size(); ++j)
        if (j == 0 || other_end(adj.loops[j]) != other_end(adj.loops[j - 1])) ++adj.edges;
}

struct edge_point {
    zox_point pos;
    float u, v;
};

// The new vertex of edge (lo, hi), whose n sides in face order are
// side_at(0), ..., side_at(n - 1).
template <class SideAt>
edge_point edge_vertex(const source& src, uint32_t lo, uint32_t hi, uint32_t n, SideAt side_at) {
    auto opposite = [&](uint32_t side) {
        const uint32_t* c = &src.idx[side - side % 3];
        return c[0] + c[1] + c[2] - lo - hi;  // unsigned: the corner not on the side
    };
    edge_point e;
    const std::vector<zox_point>& pos = src.pos;
    if (n == 1) {
        e.pos = (pos[lo] + pos[hi]) * 0.5f;
    } else {
        // The first two faces on the edge; further ones are ignored.
        const uint32_t o0 = opposite(side_at(0)), o1 = opposite(side_at(1));
        e.pos = ((pos[lo] + pos[hi]) * 3.0f + pos[o0] + pos[o1]) * 0.125f;
    }
    e.u = (src.uv[2 * lo] + src.uv[2 * hi]) * 0.5f;
    e.v = (src.uv[2 * lo + 1] + src.uv[2 * hi + 1]) * 0.5f;
    return e;
}

// Numbers the edges in key order (side_edge[side] = V + k for the k-th edge)
// and appends their new vertices to out.
void create_edges(const source& src, const adjacency& adj, std::vector<zox_vertex>& out,
                  std::vector<uint32_t>& side_edge) {
    const uint32_t nverts = uint32_t(src.pos.size());
    // Built in a small block that stays in cache (every field but pos, u and v
    // stays zero), then appended with one bulk copy.
    const size_t chunk = 128;
    zox_vertex pending[chunk];
    size_t npending = 0;
    uint32_t next_id = nverts;
    auto add = [&](const edge_point& e) {
        zox_vertex& v = pending[npending++];
        v.pos = e.pos;
        v.u = e.u;
        v.v = e.v;
        ++next_id;
        if (npending == chunk) {
            out.insert(out.end(), pending, pending + npending);
            npending = 0;
        }
    };
    size_t loop = 0;
    for (uint32_t p = 0; p < nverts; ++p) {
        // (p, p) comes before every (p, q > p).
        if (loop < adj.loops.size() && other_end(adj.loops[loop]) == p) {
            const size_t start = loop;
            while (loop < adj.loops.size() && other_end(adj.loops[loop]) == p) ++loop;
            for (size_t j = start; j < loop; ++j) side_edge[side_of(adj.loops[j])] = next_id;
            add(edge_vertex(src, p, p, uint32_t(loop - start),
                            [&](uint32_t k) { return side_of(adj.loops[start + k]); }));
        }
        const uint64_t* list = adj.items.data() + adj.first[p];
        const uint32_t n = adj.first[p + 1] - adj.first[p];
        uint32_t j = 0;
        while (j < n && other_end(list[j]) < p) ++j;
        while (j < n) {
            const uint32_t q = other_end(list[j]), start = j;
            while (j < n && other_end(list[j]) == q) ++j;
            for (uint32_t k = start; k < j; ++k) side_edge[side_of(list[k])] = next_id;
            add(edge_vertex(src, p, q, j - start, [&](uint32_t k) { return side_of(list[start + k]); }));
        }
    }
    out.insert(out.end(), pending, pending + npending);
}

// Copies the old vertices with ts_stamp 0, in chunks that stay in cache
// between the bulk copy and the stamps written over it.
void copy_old_vertices(const std::vector<zox_vertex>& verts, std::vector<zox_vertex>& out) {
    const size_t chunk = 256;
    for (size_t a = 0; a < verts.size(); a += chunk) {
        const size_t b = std::min(verts.size(), a + chunk);
        out.insert(out.end(), verts.begin() + a, verts.begin() + b);
        for (size_t i = a; i < b; ++i) out[i].ts_stamp = 0;
    }
}

// Loop's beta for an interior vertex of valence n.
float loop_beta(uint32_t n) {
    const double c = 3.0 + 2.0 * std::cos(2.0 * pi / n);
    return float((0.625 - c * c / 64.0) / n);
}

// New positions of the old vertices, written to out[p].pos, from source
// positions only.
void move_old_points(const source& src, const adjacency& adj, std::vector<zox_vertex>& out) {
    const std::vector<zox_point>& pos = src.pos;
    const uint32_t nverts = uint32_t(pos.size());
    for (uint32_t p = 0; p < nverts; ++p) {
        const uint32_t nfaces = adj.corners[p];
        const uint64_t* nb = adj.items.data() + adj.first[p];
        const uint32_t n = adj.first[p + 1] - adj.first[p];
        // No face uses it, or only at all three corners: it stays.
        if (nfaces == 0 || n < 2) continue;

        // The neighbours that occur once, scanned as: the first entry, the last,
        // then the middle ones ascending (a later one replaces `second`).
        bool has_first = false, has_second = false;
        uint32_t bfirst = 0, bsecond = 0;
        if (other_end(nb[0]) != other_end(nb[1])) has_first = true, bfirst = other_end(nb[0]);
        if (other_end(nb[n - 1]) != other_end(nb[n - 2])) has_second = true, bsecond = other_end(nb[n - 1]);
        for (uint32_t j = 1; j + 1 < n; ++j) {
            const uint32_t q = other_end(nb[j]);
            if (q == other_end(nb[j - 1]) || q == other_end(nb[j + 1])) continue;
            if (!has_first)
                has_first = true, bfirst = q;
            else
                has_second = true, bsecond = q;
        }

        const zox_point& pp = pos[p];
        zox_point sum;
        uint32_t distinct = 0;
        for (uint32_t j = 0; j < n; ++j) {
            if (j > 0 && other_end(nb[j]) == other_end(nb[j - 1])) continue;
            sum += pos[other_end(nb[j])];
            ++distinct;
        }
        if (distinct == nfaces) {
            if (distinct == 6) {
                out[p].pos = pp * 0.625f + sum * 0.0625f;
            } else {
                const float beta = loop_beta(distinct);
                out[p].pos = pp * (1.0f - float(distinct) * beta) + sum * beta;
            }
        } else if (has_first && has_second) {
            out[p].pos = pp * 0.75f + (pos[bfirst] + pos[bsecond]) * 0.125f;
        }
        // A boundary vertex without two neighbours that occur once (a non-manifold
        // fan) keeps its position.
    }
}

// Four faces per source face f = (i0, i1, i2) with side vertices m0, m1, m2:
// (i0, m0, m2), (i1, m1, m0), (i2, m2, m1), (m0, m1, m2); each keeps f's
// material and smoothing mask; stamp 0, no mesh link, zero centre and normal.
// Built in a small block that stays in cache, then appended with one bulk copy.
void create_faces(const std::vector<zox_face>& faces, const std::vector<uint32_t>& idx,
                  const std::vector<uint32_t>& side_edge, std::vector<zox_face>& out) {
    const size_t nfaces = idx.size() / 3, chunk = 64;
    reserve_huge(out, nfaces * 4);
    zox_face pending[4 * chunk];  // only idx, mtl and smoothing are ever written
    for (size_t a = 0; a < nfaces; a += chunk) {
        const size_t b = std::min(nfaces, a + chunk);
        zox_face* o = pending;
        for (size_t f = a; f < b; ++f, o += 4) {
            const uint32_t* c = &idx[3 * f];
            const uint32_t* m = &side_edge[3 * f];
            o[0].idx[0] = c[0], o[0].idx[1] = m[0], o[0].idx[2] = m[2];
            o[1].idx[0] = c[1], o[1].idx[1] = m[1], o[1].idx[2] = m[0];
            o[2].idx[0] = c[2], o[2].idx[1] = m[2], o[2].idx[2] = m[1];
            o[3].idx[0] = m[0], o[3].idx[1] = m[1], o[3].idx[2] = m[2];
            for (int k = 0; k < 4; ++k) {
                o[k].mtl = faces[f].mtl;
                o[k].smoothing = faces[f].smoothing;
            }
        }
        out.insert(out.end(), pending, o);
    }
}

void print_count(const char* what, size_t n) {
    zox_log::progress("%s%zu\n", what, n);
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

    zox_log::progress("Starting to subdivide...\n");
    print_count("number of vertices = ", verts.size());
    print_count("number of faces = ", faces.size());

    zox_mesh out;
    out.unit = src.unit;
    out.mtl = src.mtl;
    out.size = src.size;
    out.name = src.name;
    for (int i = 0; i < 4; ++i) out.local_frame[i] = src.local_frame[i];
    out.smoothing_groups = src.smoothing_groups;
    for (int i = 0; i < 3; ++i) {
        out.lights[i] = src.lights[i];
        out.bump_lights[i] = src.bump_lights[i];
    }
    out.frames.resize(1);

    zox_log::progress("Build maps...\n");
    source s;
    adjacency adj;
    read_source(verts, faces, s, adj);
    build_adjacency(s, adj);

    zox_log::progress("Create new vertices...\n");
    std::vector<zox_vertex>& nv = out.frames[0].vertices;
    reserve_huge(nv, size_t(nverts) + adj.edges);
    copy_old_vertices(verts, nv);
    std::vector<uint32_t> side_edge;
    reserve_huge(side_edge, s.idx.size());
    side_edge.resize(s.idx.size());
    create_edges(s, adj, nv, side_edge);

    zox_log::progress("Create new faces...\n");
    create_faces(faces, s.idx, side_edge, out.faces.faces);

    zox_log::progress("Move old points...\n");
    move_old_points(s, adj, nv);

    zox_log::progress("Finalizing...\n");
    return out;
}
