// A 1024 x 1024 cratered terrain from a fixed seed, written as a 16-bit
// PNG, with its lowest and highest sample printed.
//
//   terrain [file.png]   (default terrain.png)
#include <hevrit/hevrit.h>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    hevrit::settings s;
    s.mesh_size = 1024;
    s.seed = 7;
    s.craters = true;

    hevrit::result<hevrit::field> f = hevrit::generate_field(s);
    if (!f) {
        std::fputs(f.err().text().c_str(), stderr);
        return f.err().status;
    }
    const auto [lowest, highest] = std::minmax_element(f->samples.begin(), f->samples.end());
    std::printf("%d x %d samples from seed %d: lowest %.6f, highest %.6f at line %d, position %d\n",
                f->side, f->side, f->seed, *lowest, *highest, f->peak_line, f->peak_position);

    s.format = hevrit::file_format::png;
    s.name = argc > 1 ? argv[1] : "terrain.png";
    if (hevrit::status st = hevrit::write_field(*f, s)) {
        std::fputs(st->text().c_str(), stderr);
        return st->status;
    }
    std::printf("written to %s\n", s.name->c_str());
    return 0;
}
