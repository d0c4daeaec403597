#include "peers.h"

#include <memory>

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Subdivider/Uniform/LoopT.hh>

namespace {

typedef OpenMesh::TriMesh_ArrayKernelT<> om_mesh;

class openmesh_peer : public peer_mesh {
public:
    explicit openmesh_peer(const tri_soup& soup) {
        std::vector<om_mesh::VertexHandle> vh;
        for (size_t i = 0; i + 2 < soup.pos.size(); i += 3)
            vh.push_back(prepared_.add_vertex(om_mesh::Point(soup.pos[i], soup.pos[i + 1], soup.pos[i + 2])));
        for (size_t f = 0; f + 2 < soup.index.size(); f += 3)
            prepared_.add_face(vh[soup.index[f]], vh[soup.index[f + 1]], vh[soup.index[f + 2]]);
    }
    // A fresh copy each time, so the subdivision grows new storage as it would
    // after a load (assigning into the last result would reuse its capacity).
    void reset() override {
        work_.reset();
        work_.reset(new om_mesh(prepared_));
    }
    size_t subdivide(int levels) override {
        OpenMesh::Subdivider::Uniform::LoopT<om_mesh> loop;
        loop.attach(*work_);
        loop(size_t(levels));
        loop.detach();
        return work_->n_faces();
    }
    size_t vertices() const override { return work_->n_vertices(); }

private:
    om_mesh prepared_;
    std::unique_ptr<om_mesh> work_;
};

}  // namespace

peer_mesh* make_openmesh(const tri_soup& soup) { return new openmesh_peer(soup); }
