// The pictures of a distributed run, made on rank 0 from the lines the
// processes send it in the order the picture streams take them.
#include <cstdint>
#include <memory>
#include <vector>

#include "distributed/outputs.h"
#include "output/picture_save.h"
#include "output/picture_stream.h"

namespace hevrit {

// The pictures are made on rank 0 from lines that come in the order their
// streams take them; each process sends the lines it holds in that order,
// one message a line, so rank 0 receives them as it needs them. Both
// pictures take the same order and are fed in the same pass.
status save_pictures_distributed(slab& s, const settings& st, const generated& g,
                                 progress_sink& console, temp_watch& guard) {
    const std::vector<requested_picture> pictures = requested_pictures(st);
    if (pictures.empty()) return {};
    const slab_lines map = lines_of(s, st, g);
    const std::vector<std::int64_t> order =
        stream_order(picture_settings_of(st, pictures.front().kind));
    std::vector<picture_plan> plans;
    std::vector<std::unique_ptr<picture_stream>> streams;
    console.now(picture_progress(pictures.front().kind));
    if (s.rank == 0) {
        for (const requested_picture& p : pictures)
            plans.emplace_back(picture_settings_of(st, p.kind));
        for (std::size_t k = 0; k < pictures.size(); ++k)
            streams.push_back(std::make_unique<picture_stream>(plans[k], pictures[k].name, &guard));
    }
    std::vector<float> row(static_cast<std::size_t>(map.side()));
    constexpr int line_tag = 1;
    for (const std::int64_t i : order) {
        const int owner = s.owner_of_y(map.mesh_line(i));
        if (s.rank == 0) {
            if (owner == 0)
                map.get(i, row.data());
            else
                MPI_Recv(row.data(), static_cast<int>(map.side()), MPI_FLOAT, owner, line_tag,
                         MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            for (const auto& stream : streams) stream->take(i, row.data());
        } else if (s.rank == owner) {
            map.get(i, row.data());
            MPI_Send(row.data(), static_cast<int>(map.side()), MPI_FLOAT, 0, line_tag,
                     MPI_COMM_WORLD);
        }
    }
    status failure;
    if (s.rank == 0) {
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            if (k > 0) console.now(picture_progress(pictures[k].kind));
            const picture_outcome outcome = streams[k]->finish();
            if (!outcome.ok()) {
                console.now("\n");
                failure = picture_error(pictures[k].kind, outcome);
                break;
            }
            console.now("file written\n");
        }
    }
    streams.clear();  // a picture not finished is discarded
    return agreed_failure(s, std::move(failure));
}

}  // namespace hevrit
