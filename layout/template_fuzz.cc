// Fuzz target: any bytes as a layout template file, read and summarised as
// the tools do it. A fault of the file must be reported and cleaned up after
// (the handler keeps the fuzzer alive instead of ending the program).
#include "layout/template.h"

#include "tests/support/fuzz_input.h"

#include <glib.h>

#include <cstdint>
#include <cstdlib>

namespace {

void go_on_after_fault() {}

std::string template_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_up_layout_fuzzing();
  set_template_fault_handler(go_on_after_fault);
  template_path = fuzz_scratch_directory() + "/layout.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!g_file_set_contents(template_path.c_str(), reinterpret_cast<const gchar *>(data),
                           static_cast<gssize>(size), nullptr))
    abort();
  if (Template *templ = read_template(template_path.c_str())) {
    if (templ->width == 0 || templ->height == 0) abort();
    print_template_summary(templ);
    free_template(templ);
  }
  return 0;
}
