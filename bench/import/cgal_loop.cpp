#include "peers.h"

#include <memory>

#include <CGAL/Simple_cartesian.h>
#include <CGAL/Subdivision_method_3/subdivision_methods_3.h>
#include <CGAL/Surface_mesh.h>

namespace {

typedef CGAL::Simple_cartesian<double> kernel;
typedef CGAL::Surface_mesh<kernel::Point_3> cgal_mesh;

class cgal_peer : public peer_mesh {
public:
    explicit cgal_peer(const tri_soup& soup) {
        std::vector<cgal_mesh::Vertex_index> vi;
        for (size_t i = 0; i + 2 < soup.pos.size(); i += 3)
            vi.push_back(prepared_.add_vertex(kernel::Point_3(soup.pos[i], soup.pos[i + 1], soup.pos[i + 2])));
        for (size_t f = 0; f + 2 < soup.index.size(); f += 3)
            prepared_.add_face(vi[soup.index[f]], vi[soup.index[f + 1]], vi[soup.index[f + 2]]);
    }
    // A fresh copy each time, so the subdivision grows new storage as it would
    // after a load (assigning into the last result would reuse its capacity).
    void reset() override {
        work_.reset();
        work_.reset(new cgal_mesh(prepared_));
    }
    size_t subdivide(int levels) override {
        CGAL::Subdivision_method_3::Loop_subdivision(*work_, CGAL::parameters::number_of_iterations(levels));
        return work_->number_of_faces();
    }
    size_t vertices() const override { return work_->number_of_vertices(); }

private:
    cgal_mesh prepared_;
    std::unique_ptr<cgal_mesh> work_;
};

}  // namespace

peer_mesh* make_cgal(const tri_soup& soup) { return new cgal_peer(soup); }
