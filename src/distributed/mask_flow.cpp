// The masks' drainage in a distributed run: each process drains the file
// lines its slab holds (distributed/drainage.h), then takes the drainage of
// the lines its last mask block runs into from the processes holding them,
// and widens the rivers with the river samples of every process within the
// widest river's reach.
#include "distributed/mask_flow.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "distributed/drainage.h"
#include "output/mask_save.h"

namespace hevrit {

namespace {

constexpr int flow_tag = 42;

// The lines of the flow field of a process holding count lines.
std::int64_t flow_lines(std::int64_t count, int n) {
    return count == 0 ? 0 : std::min<std::int64_t>(n, count + mask_lines_per_block - 1);
}

// Process r's lines past its own whose drainage it takes from others.
struct borrowed_range {
    std::int64_t from, count;
};
borrowed_range borrowed_of(const line_layout& l, std::size_t r) {
    return {l.first[r] + l.count[r], flow_lines(l.count[r], l.n) - l.count[r]};
}

// Fills the lines of f past this process's own with the area and depth of
// the processes holding them.
void take_borrowed(const line_layout& l, flow_field& f) {
    const int n = l.n;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t ranks = l.first.size();
    const auto me = static_cast<std::size_t>(l.rank);
    std::vector<std::vector<float>> out(ranks);
    std::vector<MPI_Request> requests;
    for (std::size_t r = 0; r < ranks; ++r) {
        if (r == me) continue;
        const borrowed_range want = borrowed_of(l, r);
        for (std::int64_t t = 0; t < want.count; ++t) {
            const std::int64_t i = (want.from + t) % n;
            if (l.owner(i) != l.rank) continue;
            const std::size_t at = static_cast<std::size_t>((i - l.own_first() + n) % n) * un;
            out[r].insert(out[r].end(), f.area.begin() + static_cast<std::ptrdiff_t>(at),
                          f.area.begin() + static_cast<std::ptrdiff_t>(at + un));
            out[r].insert(out[r].end(), f.depth.begin() + static_cast<std::ptrdiff_t>(at),
                          f.depth.begin() + static_cast<std::ptrdiff_t>(at + un));
        }
        if (out[r].empty()) continue;
        requests.emplace_back();
        MPI_Isend(out[r].data(), static_cast<int>(out[r].size()), MPI_FLOAT, static_cast<int>(r),
                  flow_tag, MPI_COMM_WORLD, &requests.back());
    }
    // Per process holding them, the lines in order.
    const borrowed_range mine = borrowed_of(l, me);
    std::vector<std::vector<std::int64_t>> lines(ranks);
    for (std::int64_t t = 0; t < mine.count; ++t) {
        const std::int64_t i = (mine.from + t) % n;
        lines[static_cast<std::size_t>(l.owner(i))].push_back(i);
    }
    std::vector<std::vector<float>> in(ranks);
    for (std::size_t r = 0; r < ranks; ++r) {
        if (lines[r].empty()) continue;
        in[r].resize(lines[r].size() * 2 * un);
        requests.emplace_back();
        MPI_Irecv(in[r].data(), static_cast<int>(in[r].size()), MPI_FLOAT, static_cast<int>(r),
                  flow_tag, MPI_COMM_WORLD, &requests.back());
    }
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
    for (std::size_t r = 0; r < ranks; ++r)
        for (std::size_t k = 0; k < lines[r].size(); ++k) {
            const std::size_t at =
                static_cast<std::size_t>((lines[r][k] - l.own_first() + n) % n) * un;
            const float* got = in[r].data() + k * 2 * un;
            std::copy(got, got + un, f.area.begin() + static_cast<std::ptrdiff_t>(at));
            std::copy(got + un, got + 2 * un, f.depth.begin() + static_cast<std::ptrdiff_t>(at));
        }
}

// A river sample and the disc of its width, as widen_rivers marks it.
struct disc {
    int x, y;
    double r2;
    int reach;
};

// widen_rivers over the lines of f, with the river samples of every
// process's own lines within reach of them.
void widen_distributed(const line_layout& l, const mask_settings& m, flow_field& f) {
    if (!(m.river_width > 0.0)) return;
    const int n = l.n;
    const auto un = static_cast<std::size_t>(n);
    const double threshold = m.river_area * static_cast<double>(n) * static_cast<double>(n);
    std::vector<disc> found;
    int reach = 0;
    for (std::int64_t t = 0; t < l.own_count(); ++t)
        for (std::size_t y = 0; y < un; ++y) {
            const double a = static_cast<double>(f.area[static_cast<std::size_t>(t) * un + y]);
            if (!(a >= threshold)) continue;
            const double w = std::max(1.0, m.river_width * std::sqrt(a));
            const disc d{static_cast<int>((l.own_first() + t) % n), static_cast<int>(y),
                         0.25 * w * w, static_cast<int>(std::floor(0.5 * w))};
            reach = std::max(reach, d.reach);
            found.push_back(d);
        }
    int widest = 0;
    MPI_Allreduce(&reach, &widest, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    // Each disc goes to every process whose flow lines lie within the
    // widest reach of its line (along the ring, also without wrap: a disc
    // that does not wrap marks nothing across the border anyway).
    const std::size_t ranks = l.first.size();
    std::vector<std::vector<disc>> out(ranks);
    for (std::size_t r = 0; r < ranks; ++r) {
        const std::int64_t lines = flow_lines(l.count[r], n);
        if (lines == 0) continue;
        const bool everything = lines + 2 * static_cast<std::int64_t>(widest) >= n;
        for (const disc& d : found) {
            const std::int64_t from =
                (d.x - l.first[r] + widest + 2 * static_cast<std::int64_t>(n)) % n;
            if (everything || from < lines + 2 * widest) out[r].push_back(d);
        }
    }
    std::vector<int> send_bytes(ranks), send_at(ranks), recv_bytes(ranks), recv_at(ranks);
    std::vector<disc> sent;
    for (std::size_t r = 0; r < ranks; ++r) {
        send_at[r] = static_cast<int>(sent.size() * sizeof(disc));
        send_bytes[r] = static_cast<int>(out[r].size() * sizeof(disc));
        sent.insert(sent.end(), out[r].begin(), out[r].end());
        out[r] = {};
    }
    MPI_Alltoall(send_bytes.data(), 1, MPI_INT, recv_bytes.data(), 1, MPI_INT, MPI_COMM_WORLD);
    int total = 0;
    for (std::size_t r = 0; r < ranks; ++r) {
        recv_at[r] = total;
        total += recv_bytes[r];
    }
    std::vector<disc> discs(static_cast<std::size_t>(total) / sizeof(disc));
    MPI_Alltoallv(sent.data(), send_bytes.data(), send_at.data(), MPI_BYTE, discs.data(),
                  recv_bytes.data(), recv_at.data(), MPI_BYTE, MPI_COMM_WORLD);
    const std::int64_t lines = flow_lines(l.own_count(), n);
    f.river.assign(static_cast<std::size_t>(lines) * un, 0);
    for (const disc& c : discs)
        for (int dx = -c.reach; dx <= c.reach; ++dx) {
            int x = c.x + dx;
            if (m.wrap) x = ((x % n) + n) % n;
            if (x < 0 || x >= n) continue;
            const std::int64_t at = (x - l.own_first() + n) % n;
            if (at >= lines) continue;
            for (int dy = -c.reach; dy <= c.reach; ++dy) {
                if (static_cast<double>(dx * dx + dy * dy) > c.r2) continue;
                int y = c.y + dy;
                if (m.wrap) y = ((y % n) + n) % n;
                if (y < 0 || y >= n) continue;
                f.river[static_cast<std::size_t>(at) * un + static_cast<std::size_t>(y)] = 1;
            }
        }
}

}  // namespace

flow_field flow_of_lines(const slab& s, const slab_lines& held, const settings& st) {
    const int n = s.n;
    const auto un = static_cast<std::size_t>(n);
    const mask_settings m = mask_settings_of(st);
    // The file lines of the slab: mesh line y is file line y - shift_y.
    const std::int64_t first = ((s.y0 - held.shift_y()) % n + n) % n;
    const line_layout layout = gather_layout(n, m.wrap, first, s.ny);
    std::vector<float> z(layout.own_samples());
    for (std::int64_t t = 0; t < layout.own_count(); ++t) {
        const std::int64_t i = (first + t) % n;
        held.get_window(std::span<const std::int64_t>(&i, 1), 0, n,
                        z.data() + static_cast<std::size_t>(t) * un, 0);
    }
    // The arrays come one after the other, each freed when done with, so
    // that a process holds at most about three floats a sample of its
    // lines beside its slab.
    flow_field f;
    f.first_line = first;
    const auto lines = static_cast<std::size_t>(flow_lines(layout.own_count(), n));
    f.depth.assign(lines * un, 0.0f);
    if (n < 3) {
        f.area.assign(lines * un, 1.0f);
    } else {
        // The filled heights form where the depth will be.
        const float base = lowest_height(layout, z.data());
        fill_lines(layout, z.data(), f.depth.data());
        z = {};
        std::vector<std::uint8_t> receiver(layout.own_samples());
        receivers_of_lines(layout, f.depth.data(), base, receiver.data());
        f.area.assign(lines * un, 1.0f);
        area_of_lines(layout, receiver.data(), f.area.data());
        receiver = {};
        std::vector<float> h(un);
        for (std::int64_t t = 0; t < layout.own_count(); ++t) {
            const std::int64_t i = (first + t) % n;
            held.get_window(std::span<const std::int64_t>(&i, 1), 0, n, h.data(), 0);
            float* d = f.depth.data() + static_cast<std::size_t>(t) * un;
            for (std::size_t j = 0; j < un; ++j)
                d[j] = static_cast<float>(static_cast<double>(d[j]) - static_cast<double>(h[j]));
        }
    }
    take_borrowed(layout, f);
    widen_distributed(layout, m, f);
    return f;
}

}  // namespace hevrit
