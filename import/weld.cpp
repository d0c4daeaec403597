// Vertex welding: merges the vertices of a mesh's first vertex set that lie at
// one position, so that subdivision finds shared edges through shared indices.
//
// The rule is a window scan over one sort on a scalar key (the squared distance
// from a fixed point): a vertex is compared only with the later entries of its
// key window, and merges into the highest-placed one within the weld distance.
// Most vertices are answered without the sort: where no coordinate is tiny, the
// only points within the weld distance are equal ones, and those share a key,
// so such a vertex merges into the highest-indexed vertex at its position,
// which one hash lookup finds. Only vertices with tiny coordinates go through
// the sort and the window scan, among themselves.
#include <zox/import.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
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

// Coordinates below this in magnitude are "small": two different floats closer
// than the weld distance are both small (the gap between neighbouring floats
// from 2^-22 on is at least 2^-46, above 1e-14). So a position without small
// coordinates is the same point as another only when the two are equal, and a
// position with one is the same point only as others with small coordinates.
const float small_coordinate = 2.38418579e-7f;  // 2^-22

bool has_small_coordinate(const zox_point& p) {
    return std::fabs(p.x) < small_coordinate || std::fabs(p.y) < small_coordinate || std::fabs(p.z) < small_coordinate;
}

// A key whose window holds at least its equals. Above 2^30 adding the window
// rounds back to the key: such a vertex (and one with a NaN key) has an empty
// window, and lies in no other vertex's window, the keys around it being at
// least 64 apart. It merges with nothing.
bool key_has_window(float key) { return double(key) + key_window > double(key); }

bool same_point(const zox_point& a, const zox_point& b) {
    if (a.x == b.x && a.y == b.y && a.z == b.z) return true;
    const double dx = double(a.x) - double(b.x);
    const double dy = double(a.y) - double(b.y);
    const double dz = double(a.z) - double(b.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz) < weld_distance;
}

// One vertex in key order: its key's bits, its index and its position, carried
// through the sort so that the window scan reads memory in order.
struct sort_entry {
    uint32_t key;
    uint32_t index;
    zox_point pos;
};

// The keys are sums of squares: never negative, so their bit patterns sort like
// their values. Entries start in index order; a stable radix sort on the key
// bits (digits of 11, 11 and 10 bits) keeps equal keys in ascending index order.
void sort_by_key(std::vector<sort_entry>& a) {
    const size_t n = a.size();
    if (n < 512) {
        std::sort(a.begin(), a.end(), [](const sort_entry& x, const sort_entry& y) {
            return x.key != y.key ? x.key < y.key : x.index < y.index;
        });
        return;
    }
    const int shifts[3] = {0, 11, 22};
    std::vector<uint32_t> count(3 * 2048, 0);
    for (const sort_entry& e : a)
        for (int d = 0; d < 3; ++d) ++count[d * 2048 + ((e.key >> shifts[d]) & 2047)];
    std::vector<sort_entry> b(n);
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
}

// The window scan over the vertices with small coordinates (in index order):
// only they can be the same point as one of them without being equal to it,
// so among them alone the scan finds what it would find among all. Writes each
// one's survivor, chains followed, into link.
void scan_small(const std::vector<zox_vertex>& verts, const std::vector<uint32_t>& small, uint32_t* link) {
    const uint32_t m = uint32_t(small.size());
    std::vector<sort_entry> sorted(m);
    for (uint32_t k = 0; k < m; ++k) {
        const zox_point& p = verts[small[k]].pos;
        sorted[k] = {float_bits(weld_key(p)), small[k], p};
    }
    sort_by_key(sorted);
    auto key_at = [&](uint32_t p) {
        float f;
        std::memcpy(&f, &sorted[p].key, sizeof f);
        return f;
    };
    // The highest q in (p, w(p)] within the weld distance; window ends never
    // move back as p grows.
    std::vector<uint32_t> target(m);
    uint32_t w = 0;
    for (uint32_t p = 0; p < m; ++p) {
        if (w < p) w = p;
        const double limit = double(key_at(p)) + key_window;
        while (w + 1 < m && double(key_at(w + 1)) < limit) ++w;
        target[p] = p;
        for (uint32_t q = w; q > p; --q)
            if (same_point(sorted[p].pos, sorted[q].pos)) {
                target[p] = q;
                break;
            }
    }
    // Redirections point to later sorted positions: walking backwards resolves
    // each chain in one step.
    for (uint32_t p = m; p-- > 0;) {
        if (target[p] != p) target[p] = target[target[p]];
        link[sorted[p].index] = sorted[target[p]].index;
    }
}

uint64_t position_hash(const uint32_t b[3]) {
    uint64_t h = (uint64_t(b[0]) << 32 | b[1]) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t(b[2]) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 29);
}

// Marks a link entry that holds a vertex's new index rather than a vertex.
const uint32_t new_index_flag = 0x80000000u;

}  // namespace

void weld_vertices(zox_mesh& mesh) {
    if (mesh.frames.empty()) return;
    std::vector<zox_vertex>& verts = mesh.frames[0].vertices;
    const size_t count = verts.size();
    if (count == 0) return;
    // Indices below carry a flag bit: the vertex set holds fewer than 2^31
    // vertices (of 84 bytes each).
    const uint32_t n = uint32_t(count);

    // link[i]: first the next vertex at i's position (or i's survivor, or i
    // itself), at the end i's new index. Not initialised: every entry is
    // written before it is read.
    std::unique_ptr<uint32_t[]> link(new uint32_t[n]);
    std::vector<uint32_t> small;

    // Open addressing on the position's bits, each slot holding 1 + the last
    // vertex seen at its position (0: empty). Zeroed pages come from calloc
    // untouched until a probe reaches them.
    uint32_t bits = 4;
    while ((size_t(1) << bits) < count + count / 4) ++bits;
    const uint32_t mask = uint32_t((uint64_t(1) << bits) - 1);
    struct free_deleter {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint32_t[], free_deleter> table_memory(
        static_cast<uint32_t*>(std::calloc(size_t(mask) + 1, sizeof(uint32_t))));
    if (!table_memory) throw std::bad_alloc();
    uint32_t* const table = table_memory.get();

    // The table outgrows the caches long before the vertex set does: the slot
    // of the vertex `ahead` places on is fetched while this one is placed.
    const uint32_t ahead = 16;
    uint32_t home[ahead];
    auto home_slot = [&](uint32_t i) {
        uint32_t b[3];
        std::memcpy(b, &verts[i].pos, sizeof b);
        return uint32_t(position_hash(b) >> (64 - bits));
    };
    for (uint32_t i = 0; i < ahead && i < n; ++i) {
        home[i] = home_slot(i);
        __builtin_prefetch(&table[home[i]], 1);
    }
    size_t merged = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const zox_point& p = verts[i].pos;
        link[i] = i;
        uint32_t s = home[i % ahead];
        if (i + ahead < n) {
            home[i % ahead] = home_slot(i + ahead);
            __builtin_prefetch(&table[home[i % ahead]], 1);
        }
        // Halfway there the slot has arrived: fetch the vertex it holds, which
        // the comparison will read.
        if (i + ahead / 2 < n) {
            const uint32_t held = table[home[(i + ahead / 2) % ahead]];
            if (held != 0) __builtin_prefetch(&verts[held - 1].pos);
        }
        if (!key_has_window(weld_key(p))) continue;  // merges with nothing
        if (has_small_coordinate(p)) {
            small.push_back(i);
            continue;
        }
        uint32_t b[3];
        std::memcpy(b, &p, sizeof b);
        for (uint32_t step = 1;; ++step) {
            const uint32_t held = table[s];
            if (held == 0) break;
            uint32_t o[3];
            std::memcpy(o, &verts[held - 1].pos, sizeof o);
            if (o[0] == b[0] && o[1] == b[1] && o[2] == b[2]) {
                link[held - 1] = i;  // the earlier one merges on, towards the last
                ++merged;
                break;
            }
            s = (s + step) & mask;
        }
        table[s] = i + 1;
    }
    table_memory.reset();

    if (!small.empty()) {
        scan_small(verts, small, link.get());
        for (uint32_t i : small) merged += link[i] != i;
        std::vector<uint32_t>().swap(small);
    }
    if (merged == 0) return;

    // Survivors keep their relative order; new indices never exceed old ones, so
    // the vertex array compacts in place.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (link[i] != i) continue;
        if (kept != i) verts[kept] = verts[i];
        link[i] = kept++ | new_index_flag;
    }
    // What is left points at a survivor or at a later vertex of the same
    // position, which this backward walk has already resolved.
    for (uint32_t i = n; i-- > 0;)
        if (!(link[i] & new_index_flag)) link[i] = link[link[i]];
    verts.resize(kept);

    // An index outside the vertex array breaks the caller's contract; it is left
    // as it was rather than read out of bounds.
    for (zox_face& f : mesh.faces.faces)
        for (uint32_t& k : f.idx)
            if (k < n) k = link[k] & ~new_index_flag;
}
