// Vertex welding: merges the vertices of a mesh's first vertex set that lie at
// one position, so that subdivision finds shared edges through shared indices.
//
// Candidates are brought together by one sort on a scalar key (the squared
// distance from a fixed point); a vertex is compared only with the later entries
// of its key window, and merges into the highest-placed one that lies within the
// weld distance.
#include <zox/import.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const zox_point weld_reference_point(1.0f, 0.5f, 0.25f);
const double key_window = 1e-7;
const double weld_distance = 1e-14;

float weld_key(const zox_point& p) {
    const float dx = weld_reference_point.x - p.x;
    const float dy = weld_reference_point.y - p.y;
    const float dz = weld_reference_point.z - p.z;
    return dx * dx + dy * dy + dz * dz;
}

uint32_t float_bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// One vertex in key order: its key's bits, its index and its position, carried
// through the sort so that the window scan reads memory in order.
struct sort_entry {
    uint32_t key;
    uint32_t index;
    zox_point pos;
};

// The keys are sums of squares: never negative, so their bit patterns sort like
// their values, +inf included. A NaN key (from a NaN coordinate) sorts after
// every other; its window is empty and it merges with nothing.
//
// A stable radix sort on the key bits (three digits of 11, 11 and 10 bits) of
// entries that start in index order, so equal keys stay in ascending index
// order. The histograms of all three digits come from the pass that fills the
// entries.
std::vector<sort_entry> sorted_entries(const std::vector<zox_vertex>& verts) {
    const size_t n = verts.size();
    const int shifts[3] = {0, 11, 22};
    std::vector<uint32_t> count(3 * 2048, 0);
    std::vector<sort_entry> a(n), b(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t key = float_bits(weld_key(verts[i].pos));
        a[i] = {key, uint32_t(i), verts[i].pos};
        for (int d = 0; d < 3; ++d) ++count[d * 2048 + ((key >> shifts[d]) & 2047)];
    }
    for (int d = 0; d < 3; ++d) {
        uint32_t* c = &count[d * 2048];
        if (c[(a[0].key >> shifts[d]) & 2047] == n) continue;  // one bucket: nothing moves
        uint32_t sum = 0;
        for (int k = 0; k < 2048; ++k) {
            const uint32_t c0 = c[k];
            c[k] = sum;
            sum += c0;
        }
        for (size_t i = 0; i < n; ++i) b[c[(a[i].key >> shifts[d]) & 2047]++] = a[i];
        a.swap(b);
    }
    return a;
}

bool same_point(const zox_point& a, const zox_point& b) {
    if (a.x == b.x && a.y == b.y && a.z == b.z) return true;
    const double dx = double(a.x) - double(b.x);
    const double dy = double(a.y) - double(b.y);
    const double dz = double(a.z) - double(b.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz) < weld_distance;
}

}  // namespace

void weld_vertices(zox_mesh& mesh) {
    if (mesh.frames.empty()) return;
    std::vector<zox_vertex>& verts = mesh.frames[0].vertices;
    const uint32_t n = uint32_t(verts.size());
    if (n == 0) return;

    const std::vector<sort_entry> sorted = sorted_entries(verts);
    auto key_at = [&](uint32_t p) {
        float f;
        std::memcpy(&f, &sorted[p].key, sizeof f);
        return f;
    };

    // Redirection by sorted position: the highest q in (p, w(p)] within the weld
    // distance. Window ends never move back as p grows, so one pointer serves all.
    std::vector<uint32_t> target(n);
    uint32_t w = 0;
    for (uint32_t p = 0; p < n; ++p) {
        if (w < p) w = p;
        const double limit = double(key_at(p)) + key_window;
        while (w + 1 < n && double(key_at(w + 1)) < limit) ++w;
        target[p] = p;
        for (uint32_t q = w; q > p; --q) {
            if (same_point(sorted[p].pos, sorted[q].pos)) {
                target[p] = q;
                break;
            }
        }
    }

    // Every redirection points to a later sorted position, so walking backwards
    // resolves each chain to its survivor in one step.
    std::vector<uint32_t> survivor(n);  // by vertex index: the vertex it merges into
    for (uint32_t p = n; p-- > 0;) {
        if (target[p] != p) target[p] = target[target[p]];
        survivor[sorted[p].index] = sorted[target[p]].index;
    }

    // Survivors keep their relative order; new indices never exceed old ones, so
    // the vertex array compacts in place.
    std::vector<uint32_t> new_index(n);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (survivor[i] != i) continue;
        new_index[i] = kept;
        if (kept != i) verts[kept] = verts[i];
        ++kept;
    }
    if (kept == n) return;
    for (uint32_t i = 0; i < n; ++i) new_index[i] = new_index[survivor[i]];
    verts.resize(kept);

    // An index outside the vertex array breaks the caller's contract; it is left
    // as it was rather than read out of bounds.
    for (zox_face& f : mesh.faces.faces)
        for (uint32_t& k : f.idx)
            if (k < n) k = new_index[k];
}
