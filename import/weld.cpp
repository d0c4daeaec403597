// Vertex welding: merges the vertices of a mesh's first vertex set that lie at
// one position, so that subdivision finds shared edges through shared indices.
//
// Candidates are brought together by one sort on a scalar key (the squared
// distance from a fixed point); a vertex is compared only with the later entries
// of its key window, and merges into the highest-placed one that lies within the
// weld distance. Long windows are answered by grouping equal positions.
#include <zox/import.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// Coordinates below this in magnitude are "small": two different floats closer
// than the weld distance are both small (the gap between neighbouring floats
// from 2^-22 on is at least 2^-46, above 1e-14). So a position without small
// coordinates is the same point as another only when the two are equal.
const float small_coordinate = 2.38418579e-7f;  // 2^-22

bool has_small_coordinate(const zox_point& p) {
    return std::fabs(p.x) < small_coordinate || std::fabs(p.y) < small_coordinate ||
           std::fabs(p.z) < small_coordinate;
}

// The bits of a coordinate with -0 taken as +0, which == treats alike.
uint32_t equal_bits(float c) { return c == 0.0f ? 0u : float_bits(c); }

// A window longer than this is answered through the groups below: a key shared
// by many different positions (points on a sphere about the reference point)
// would cost a scan of the whole window for every entry.
const uint32_t long_window = 32;

// For every sorted position, the sorted position of the last entry of its
// group, the entries whose positions are equal (-0 as +0; equal positions have
// equal keys). Entries with a small coordinate (or a NaN one) are marked
// `scan`: a position equal to none may still be the same point as theirs, and
// only the window scan answers for them.
const uint32_t scan = UINT32_MAX;

std::vector<uint32_t> last_of_groups(const std::vector<sort_entry>& sorted) {
    const uint32_t n = uint32_t(sorted.size());
    auto exact = [&](uint32_t p) {
        const zox_point& q = sorted[p].pos;
        return std::array<uint32_t, 3>{equal_bits(q.x), equal_bits(q.y), equal_bits(q.z)};
    };
    std::vector<uint32_t> order;
    std::vector<uint32_t> last(n, scan);
    for (uint32_t p = 0; p < n; ++p)
        if (!has_small_coordinate(sorted[p].pos) && sorted[p].pos.x == sorted[p].pos.x &&
            sorted[p].pos.y == sorted[p].pos.y && sorted[p].pos.z == sorted[p].pos.z)
            order.push_back(p);
    // By exact position, then sorted position: a group's last entry is its highest.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const auto ea = exact(a), eb = exact(b);
        return ea != eb ? ea < eb : a < b;
    });
    for (size_t i = 0; i < order.size();) {
        size_t j = i + 1;
        while (j < order.size() && exact(order[j]) == exact(order[i])) ++j;
        for (size_t k = i; k < j; ++k) last[order[k]] = order[j - 1];
        i = j;
    }
    return last;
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
    std::vector<uint32_t> last;  // made when a long window first needs it
    uint32_t w = 0;
    for (uint32_t p = 0; p < n; ++p) {
        if (w < p) w = p;
        const double limit = double(key_at(p)) + key_window;
        while (w + 1 < n && double(key_at(w + 1)) < limit) ++w;
        target[p] = p;
        if (w - p > long_window) {
            if (last.empty()) last = last_of_groups(sorted);
            // Every entry within the weld distance is equal to this one, so the
            // highest is its group's last (equal keys lie in one window).
            if (last[p] != scan) {
                target[p] = last[p];
                continue;
            }
        }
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
