// bench_workloads <directory>: writes the benchmark workloads there.
//   w1-layout.png   the 4096 × 4096 layout image
//   w1.ini, w1.list its template of 1024 elements and 32 colours, and the
//                   same as plain lines for the floor program
//   w2-10000.ini, w2-100000.ini  large templates for the template reader
//   w3.ini, w3.list 100 000 pieces of 8 × 8 of the W1 layout, for the jobs
//                   and the system calls per piece
//   w5.ini, w5.list 20 000 pieces of 24 × 24 of the W1 layout, the same
//   w4-layout.png   an 8000 × 6000 layout image, 45 % photo-like, 55 % flat
//   w4.ini, w4.list its template of 1000 elements of 16 × 16 to 1024 × 1024
//                   and 32 colours
//   w4-one.ini, w4-one.list  one piece of all of it
//   w4-ten.ini, w4-ten.list  10 large pieces that tile it
//   one.ini, one.list        one piece of 24 × 24 of the W1 layout
#include "bench/workload.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

void save_layout(GdkPixbuf *layout, const std::string &png) {
  g_autoptr(GError) error = nullptr;
  if (!gdk_pixbuf_save(layout, png.c_str(), "png", &error, nullptr))
    throw std::runtime_error("cannot save " + png + ": " + error->message);
}

void write_workloads(const std::string &dir) {
  const Workload w1 = make_workload(4096, 4096, 1024, 512, 32, 1);
  write_template(w1, dir + "/w1.ini");
  write_element_list(w1, dir + "/w1.list");
  for (int count : {10000, 100000})
    write_template(make_workload(65536, 65536, count, 512, 32, 2),
                   dir + "/w2-" + std::to_string(count) + ".ini");

  const auto write_both = [&](const Workload &workload, const std::string &name) {
    write_template(workload, dir + "/" + name + ".ini");
    write_element_list(workload, dir + "/" + name + ".list");
  };
  write_both(make_small_pieces_workload(4096, 100000, 8), "w3");
  write_both(make_small_pieces_workload(4096, 20000, 24), "w5");
  write_both(make_small_pieces_workload(4096, 1, 24), "one");
  write_both(make_workload(8000, 6000, 1000, 1024, 32, 4), "w4");
  write_both(make_grid_workload(8000, 6000, 1, 1), "w4-one");
  write_both(make_grid_workload(8000, 6000, 5, 2), "w4-ten");

  save_layout(make_layout_image(4096, 1).get(), dir + "/w1-layout.png");
  save_layout(make_mixed_layout_image(8000, 6000, 45, 4).get(), dir + "/w4-layout.png");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  try {
    write_workloads(argv[1]);
  } catch (const std::exception &e) {
    fprintf(stderr, "bench_workloads: %s\n", e.what());
    return 1;
  }
  return 0;
}
