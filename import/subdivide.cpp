// One level of Loop subdivision of a mesh's first vertex set.
//
// Edges are keyed by (smaller, larger) end index and numbered in key order. No
// map is built: every side of every face goes, as (larger end << 32 | side
// number), into the flat list of its smaller end (count, prefix offsets, fill
// in face order), and each list is sorted. Walking the vertices in ascending
// order and each sorted list in turn visits the edges in key order, the sides
// of each edge in face order; a side whose two ends are one vertex sorts first
// at that vertex, as its key does.
//
// The same walk tells each edge's two ends of each other. A vertex hears of its
// smaller neighbours while they are walked, in ascending order, and of its
// larger ones during its own turn, ascending too: when its turn ends it has
// seen its sorted neighbour list once, through a sum and a few counts, and its
// new position is made then. The output arrays are reserved at their final
// size; each new record is appended and filled in once, and an old vertex,
// copied before the walk, gets its position when its turn ends.
#include <zox/import.h>

#include "foundation/log_sink.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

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

// Appends a default record to v and returns it, for the caller to fill in. It
// is copied from a blank one: constructing it in place zeroes it with a string
// store, slow for a record this size, and building it in a local to copy in
// reads back stores that have not yet left the core, a stall per record.
template <class T>
T& append_blank(std::vector<T>& v) {
    static const T blank;
    v.push_back(blank);
    return v.back();
}

uint32_t larger_end(uint64_t entry) { return uint32_t(entry >> 32); }
uint32_t side_of(uint64_t entry) { return uint32_t(entry); }

// The corner not on side s (from corner i to corner i + 1 of its face): corner
// i + 2, which is also the face's index sum less the side's two ends.
uint32_t opposite(const uint32_t* idx, uint32_t s) { return idx[s % 3 == 0 ? s + 2 : s - 1]; }

// What the walk reads at random, 20 bytes a vertex rather than whole records.
struct point_uv {
    zox_point pos;
    float u, v;
};

// What a vertex has heard of its distinct neighbours so far, in ascending
// order: their position sum, their number, its neighbour entries (one per side
// to another vertex) and where the boundary scan stands. The scan takes, of the
// neighbours that occur once, the smallest neighbour if it is one, then the
// middle ones (neither smallest nor largest) in order, the first free slot of
// (first, second) taking each and later ones replacing second, and the largest
// neighbour only if second is still free at the end. A neighbour that occurs
// once is held as `pending` until the next one shows whether it is in the
// middle.
enum : uint32_t { HAS_FIRST = 1, HAS_SECOND = 2, PENDING = 4 };

struct heard {
    zox_point sum;
    uint32_t distinct = 0;
    uint32_t entries = 0;
    uint32_t flags = 0;
};

// Touched only at vertices with a neighbour that occurs once.
struct boundary {
    uint32_t first, second, pending;
};

// Tells h of neighbour q, the other end of `sides` sides. Inlined: it runs
// twice per edge, and as a call it costs a few per cent of a level.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void
hear(heard& h, boundary& b, uint32_t q, uint32_t sides, const point_uv* pts) {
    h.sum += pts[q].pos;
    h.entries += sides;
    if (sides == 1 || (h.flags & PENDING)) {
        if (h.distinct == 0) {
            b.first = q, h.flags = HAS_FIRST;
        } else {
            if (h.flags & PENDING) {
                if (!(h.flags & HAS_FIRST))
                    b.first = b.pending, h.flags |= HAS_FIRST;
                else
                    b.second = b.pending, h.flags |= HAS_SECOND;
                h.flags &= ~PENDING;
            }
            if (sides == 1) b.pending = q, h.flags |= PENDING;
        }
    }
    ++h.distinct;
}

// Loop's beta for an interior vertex of valence n.
float loop_beta(uint32_t n) {
    const double c = 3.0 + 2.0 * std::cos(2.0 * pi / n);
    return float((0.625 - c * c / 64.0) / n);
}

// The new position of vertex p, once it has heard of all its neighbours; loops
// is the number of sides from p to itself.
zox_point moved_point(const zox_point& pp, const heard& h, uint32_t loops, const boundary& b, const point_uv* pts) {
    // No face uses it, or it has one neighbour entry at most (faces that name
    // it at two or three corners): it stays.
    if (h.entries < 2) return pp;
    // Every corner at p starts one side and ends another: the sides' ends at p
    // count its corners twice.
    const uint64_t corners = (uint64_t(h.entries) + 2 * uint64_t(loops)) / 2;
    if (h.distinct == corners) {
        if (h.distinct == 6) return pp * 0.625f + h.sum * 0.0625f;
        const float beta = loop_beta(h.distinct);
        return pp * (1.0f - float(h.distinct) * beta) + h.sum * beta;
    }
    uint32_t flags = h.flags, second = b.second;
    if ((flags & PENDING) && !(flags & HAS_SECOND)) second = b.pending, flags |= HAS_SECOND;
    if ((flags & HAS_FIRST) && (flags & HAS_SECOND)) return pp * 0.75f + (pts[b.first].pos + pts[second].pos) * 0.125f;
    // A boundary vertex without two neighbours that occur once (a non-manifold
    // fan) keeps its position.
    return pp;
}

// The scratch of one level, sized once from its input.
struct level {
    uint32_t nverts = 0, nsides = 0;
    std::vector<heard> heard_of;
    std::unique_ptr<boundary[]> bounds;
    std::vector<uint32_t> start;  // list bounds per vertex, see fill_lists
    // Filled whole before they are read, so left uninitialised.
    std::unique_ptr<point_uv[]> pts;
    std::unique_ptr<uint32_t[]> idx;    // three corners per face
    std::unique_ptr<uint64_t[]> looks;  // per face, (material << 32 | smoothing mask)
    std::unique_ptr<uint64_t[]> items;  // (larger end << 32 | side), per smaller end
    std::unique_ptr<uint32_t[]> side_edge;
    uint32_t edges = 0;
};

// Compacts the faces and counts each smaller end's sides.
void read_faces(const std::vector<zox_face>& faces, size_t nverts, level& l) {
    l.nverts = uint32_t(nverts);
    l.nsides = uint32_t(faces.size() * 3);
    l.heard_of.resize(nverts);
    l.bounds.reset(new boundary[nverts]);
    l.start.assign(nverts + 1, 0);
    l.idx.reset(new uint32_t[l.nsides]);
    l.looks.reset(new uint64_t[faces.size()]);
    uint32_t* count = l.start.data() + 1;
    uint32_t* idx = l.idx.get();
    uint64_t* looks = l.looks.get();
    for (size_t f = 0; f < faces.size(); ++f) {
        const uint32_t a = faces[f].idx[0], b = faces[f].idx[1], c = faces[f].idx[2];
        idx[3 * f] = a, idx[3 * f + 1] = b, idx[3 * f + 2] = c;
        looks[f] = uint64_t(uint32_t(faces[f].mtl)) << 32 | faces[f].smoothing;
        ++count[std::min(a, b)], ++count[std::min(b, c)], ++count[std::min(c, a)];
    }
}

// Fills every smaller end's list in face order. start[p] is the beginning of
// p's list before the fill and its end after it (p's beginning is then
// start[p - 1], or 0).
void fill_lists(level& l) {
    const size_t nverts = l.nverts;
    for (size_t v = 0; v < nverts; ++v) l.start[v + 1] += l.start[v];
    l.items.reset(new uint64_t[l.start[nverts]]);
    uint64_t* items = l.items.get();
    uint32_t* next = l.start.data();
    const uint32_t* idx = l.idx.get();
    const uint32_t nsides = l.nsides;
    for (uint32_t s = 0; s < nsides; s += 3) {
        const uint32_t c[3] = {idx[s], idx[s + 1], idx[s + 2]};
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t a = c[i], b = c[i == 2 ? 0 : i + 1];
            items[next[std::min(a, b)]++] = uint64_t(std::max(a, b)) << 32 | (s + i);
        }
    }
}

// Sorts every list and counts the distinct keys.
void sort_lists(level& l) {
    uint64_t* items = l.items.get();
    uint32_t begin = 0;
    for (size_t p = 0; p < l.nverts; ++p) {
        const uint32_t end = l.start[p], n = end - begin;
        uint64_t* list = items + begin;
        sort_small(list, n);
        for (uint32_t j = 0; j < n; ++j)
            if (j == 0 || larger_end(list[j]) != larger_end(list[j - 1])) ++l.edges;
        begin = end;
    }
}

// Copies the old vertices with ts_stamp 0 (their positions move later) and
// compacts what the walk reads of them.
void copy_old_vertices(const std::vector<zox_vertex>& verts, level& l, std::vector<zox_vertex>& out) {
    l.pts.reset(new point_uv[verts.size()]);
    point_uv* pts = l.pts.get();
    for (size_t i = 0; i < verts.size(); ++i) {
        const zox_vertex& v = verts[i];
        pts[i] = point_uv{v.pos, v.u, v.v};
        out.push_back(v);
        out.back().ts_stamp = 0;
    }
}

// Numbers the edges in key order (side_edge[side] = V + k for the k-th edge),
// appends their new vertices to out, tells the two ends of each edge of each
// other and moves each old vertex once its turn is over.
void walk_edges(level& l, std::vector<zox_vertex>& out) {
    const point_uv* pts = l.pts.get();
    const uint32_t* idx = l.idx.get();
    const uint64_t* items = l.items.get();
    uint32_t* side_edge = l.side_edge.get();
    heard* heard_of = l.heard_of.data();
    boundary* bounds = l.bounds.get();
    const uint32_t nverts = l.nverts;
    uint32_t next_id = nverts, begin = 0;
    for (uint32_t p = 0; p < nverts; ++p) {
        heard& hp = heard_of[p];
        uint32_t loops = 0;
        boundary& bp = bounds[p];
        const point_uv& pp = pts[p];
        const uint32_t end = l.start[p];
        for (uint32_t j = begin; j < end;) {
            const uint32_t q = larger_end(items[j]), first = j;
            while (j < end && larger_end(items[j]) == q) side_edge[side_of(items[j++])] = next_id;
            ++next_id;
            const point_uv& pq = pts[q];
            zox_vertex& e = append_blank(out);
            if (j - first == 1) {
                e.pos = (pp.pos + pq.pos) * 0.5f;
            } else {
                // The first two faces on the edge; further ones are ignored.
                const uint32_t o0 = opposite(idx, side_of(items[first]));
                const uint32_t o1 = opposite(idx, side_of(items[first + 1]));
                e.pos = ((pp.pos + pq.pos) * 3.0f + pts[o0].pos + pts[o1].pos) * 0.125f;
            }
            e.u = (pp.u + pq.u) * 0.5f;
            e.v = (pp.v + pq.v) * 0.5f;
            if (q != p) {
                hear(hp, bp, q, j - first, pts);
                hear(heard_of[q], bounds[q], p, j - first, pts);
            } else {
                loops = j - first;
            }
        }
        out[p].pos = moved_point(pp.pos, hp, loops, bp, pts);
        begin = end;
    }
}

// Four faces per source face f = (i0, i1, i2) with side vertices m0, m1, m2:
// (i0, m0, m2), (i1, m1, m0), (i2, m2, m1), (m0, m1, m2); each keeps f's
// material and smoothing mask; stamp 0, no mesh link, zero centre and normal.
void create_faces(const std::vector<zox_face>& faces, const level& l, std::vector<zox_face>& out) {
    out.reserve(faces.size() * 4);
    const uint32_t* idx = l.idx.get();
    const uint64_t* looks = l.looks.get();
    const uint32_t* side_edge = l.side_edge.get();
    for (size_t f = 0; f < faces.size(); ++f) {
        const uint32_t* c = idx + 3 * f;
        const uint32_t* m = side_edge + 3 * f;
        const uint32_t corners[4][3] = {{c[0], m[0], m[2]}, {c[1], m[1], m[0]}, {c[2], m[2], m[1]}, {m[0], m[1], m[2]}};
        for (const auto& k : corners) {
            zox_face& o = append_blank(out);
            o.idx[0] = k[0], o.idx[1] = k[1], o.idx[2] = k[2];
            o.mtl = int32_t(uint32_t(looks[f] >> 32));
            o.smoothing = uint32_t(looks[f]);
        }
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
#ifndef NDEBUG
    for (const zox_face& f : faces)
        for (uint32_t k : f.idx) assert(k < verts.size() && "face index outside the first vertex set");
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
    level l;
    read_faces(faces, verts.size(), l);
    fill_lists(l);
    sort_lists(l);

    // The old vertices move during the walk that makes the new ones: each is
    // done when its last edge has been seen. The progress lines keep their order.
    zox_log::progress("Create new vertices...\n");
    std::vector<zox_vertex>& nv = out.frames[0].vertices;
    nv.reserve(verts.size() + l.edges);
    copy_old_vertices(verts, l, nv);
    l.side_edge.reset(new uint32_t[l.nsides]);
    walk_edges(l, nv);

    zox_log::progress("Create new faces...\n");
    create_faces(faces, l, out.faces.faces);

    zox_log::progress("Move old points...\n");
    zox_log::progress("Finalizing...\n");
    return out;
}
