#include "fileio/jpeg_check.h"

#include "fileio/fd_io.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

// jpeglib.h needs FILE and size_t declared first, jerror.h its settings.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace {

constexpr std::size_t kReadSize = 65536;

struct Check {
  jpeg_error_mgr errors;  // first, so that libjpeg's pointer to it is one to Check
  std::jmp_buf failed;
  bool damaged = false;
};

// The warnings that tell of data missing or lost; the others (stray bytes
// skipped, unknown JFIF versions or Adobe transforms) leave the image whole.
bool is_damage(int code) {
  switch (code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
#ifdef D_ARITH_CODING_SUPPORTED
    case JWRN_ARITH_BAD_CODE:
#endif
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

void on_message(j_common_ptr cinfo, int level) {
  Check *check = reinterpret_cast<Check *>(cinfo->err);
  if (level < 0 && is_damage(cinfo->err->msg_code)) check->damaged = true;
}

[[noreturn]] void on_error(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<Check *>(cinfo->err)->failed, 1);
}

// The file read from its start with pread, as libjpeg asks for more.
struct Source {
  jpeg_source_mgr manager;  // first, as above
  int fd;
  off_t offset = 0;
  std::vector<JOCTET> buffer = std::vector<JOCTET>(kReadSize);
};

void init_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
  Source *source = reinterpret_cast<Source *>(cinfo->src);
  ssize_t count = read_at(source->fd, source->buffer.data(), source->buffer.size(), source->offset);
  if (count <= 0) {
    // libjpeg's own way at the end of a file: a warning, then an end of
    // image so that it stops.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    count = 2;
  } else {
    source->offset += count;
  }
  source->manager.next_input_byte = source->buffer.data();
  source->manager.bytes_in_buffer = std::size_t(count);
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr &manager = *cinfo->src;
  while (count > long(manager.bytes_in_buffer)) {
    count -= long(manager.bytes_in_buffer);
    fill_input_buffer(cinfo);
  }
  if (count > 0) {
    manager.next_input_byte += count;
    manager.bytes_in_buffer -= std::size_t(count);
  }
}

void term_source(j_decompress_ptr) {}

// Decodes all of the stream at 1/8 scale; longjmps out on an error, so it
// holds nothing that needs a destructor.
void read_stream(jpeg_decompress_struct &cinfo) {
  jpeg_read_header(&cinfo, TRUE);
  // As much as the image library's loader lets libjpeg take.
  cinfo.mem->max_memory_to_use = 1024 * 1024 * 1024;
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&cinfo);
  // From libjpeg's own pool, which its release frees after an error too.
  JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               cinfo.output_width * cinfo.output_components, 1);
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
  jpeg_finish_decompress(&cinfo);
}

}  // namespace

bool jpeg_stream_whole(int fd) {
  Check check;
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&check.errors);
  check.errors.error_exit = on_error;
  check.errors.emit_message = on_message;
  Source source;
  source.fd = fd;
  source.manager.init_source = init_source;
  source.manager.fill_input_buffer = fill_input_buffer;
  source.manager.skip_input_data = skip_input_data;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = term_source;
  source.manager.bytes_in_buffer = 0;
  source.manager.next_input_byte = nullptr;

  volatile bool read = false;
  jpeg_create_decompress(&cinfo);
  cinfo.src = &source.manager;
  if (setjmp(check.failed) == 0) {
    read_stream(cinfo);
    read = true;
  }
  jpeg_destroy_decompress(&cinfo);
  return read && !check.damaged;
}
