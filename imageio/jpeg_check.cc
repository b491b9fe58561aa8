#include "imageio/jpeg_check.h"

#include "base/fd_io.h"

#include <algorithm>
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

// A scan coded arithmetically whose data ended before its last MCU row: the
// row from which its decoder had no data, and the scan's components and
// band of coefficients.
struct EarlyEnd {
  int scan;
  JDIMENSION row;
  std::vector<int> components;
  int first, last;
};

struct Check {
  jpeg_error_mgr errors;  // first, so that libjpeg's pointer to it is one to Check
  std::jmp_buf failed;
  bool damaged = false;
  bool end_missing = false;  // the file ended before the end-of-image marker
  std::vector<EarlyEnd> early_ends;
};

// The warnings that tell of data missing or lost; the others (stray bytes
// skipped, unknown JFIF versions or Adobe transforms) leave the image whole.
bool is_damage(int code) {
  switch (code) {
    case JWRN_HIT_MARKER:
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
  if (level >= 0) return;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) check->end_missing = true;
  if (is_damage(cinfo->err->msg_code)) check->damaged = true;
}

// Called between the MCU rows that the decoder reads. libjpeg's arithmetic
// decoder takes a marker met in a scan's data as the end of it, and decodes
// what is left as from zero bits without a warning: the standard lets an
// encoder leave out the zero bytes at the end of a scan's data (libjpeg
// does), and a file cut short and closed by a marker looks the same. Where
// the data of a scan ends before its last row is noted, to be looked at
// once all is decoded.
void on_progress(j_common_ptr common) {
  const j_decompress_ptr cinfo = reinterpret_cast<j_decompress_ptr>(common);
  Check *check = reinterpret_cast<Check *>(cinfo->err);
  const int marker = cinfo->unread_marker;
  if (!cinfo->arith_code || marker == 0 || (marker >= 0xD0 && marker <= 0xD7) ||
      cinfo->input_iMCU_row >= cinfo->total_iMCU_rows ||
      (!check->early_ends.empty() && check->early_ends.back().scan == cinfo->input_scan_number))
    return;
  // A sequential scan gives all of its blocks' coefficients, whatever its
  // header says.
  const bool band = cinfo->progressive_mode;
  EarlyEnd end{cinfo->input_scan_number,
               cinfo->input_iMCU_row,
               {},
               band ? cinfo->Ss : 0,
               band ? std::min(cinfo->Se, DCTSIZE2 - 1) : DCTSIZE2 - 1};
  for (int c = 0; c < cinfo->comps_in_scan; c++)
    end.components.push_back(cinfo->cur_comp_info[c]->component_index);
  check->early_ends.push_back(std::move(end));
}

// Whether what the decoder made of a scan's missing data is what the zero
// bytes that an encoder leaves out give: a single colour, every block from
// that row on with no AC coefficient in the scan's band and the DC
// coefficient of the block before. A scan cut short instead goes on with
// coefficients that zero bits happen to give in its decoder's state.
bool missing_data_is_flat(jpeg_decompress_struct &cinfo, jvirt_barray_ptr *coefficients,
                          const EarlyEnd &end) {
  for (int index : end.components) {
    const jpeg_component_info &component = cinfo.comp_info[index];
    JCOEF previous_dc = 0;
    bool have_previous = false;
    for (JDIMENSION row = end.row * component.v_samp_factor; row < component.height_in_blocks;
         row++) {
      JBLOCKARRAY blocks = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                            coefficients[index], row, 1, FALSE);
      for (JDIMENSION x = 0; x < component.width_in_blocks; x++) {
        const JCOEF *block = blocks[0][x];
        for (int k = std::max(end.first, 1); k <= end.last; k++)
          if (block[k] != 0) return false;
        if (end.first == 0 && have_previous && block[0] != previous_dc) return false;
        previous_dc = block[0];
        have_previous = true;
      }
    }
  }
  return true;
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

// Decodes all of the stream: the coefficients of one coded arithmetically,
// to look at what its decoder made of missing data, else its pixels at 1/8
// scale. Longjmps out on an error, so it holds nothing that needs a
// destructor but what `check` holds.
void read_stream(jpeg_decompress_struct &cinfo, Check &check) {
  jpeg_read_header(&cinfo, TRUE);
  // As much as the image library's loader lets libjpeg take.
  cinfo.mem->max_memory_to_use = 1024L * 1024 * 1024;
  if (cinfo.arith_code) {
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&cinfo);
    for (const EarlyEnd &end : check.early_ends)
      if (!missing_data_is_flat(cinfo, coefficients, end)) check.damaged = true;
    jpeg_finish_decompress(&cinfo);
    return;
  }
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

bool jpeg_stream_whole(int fd, bool end_may_be_missing) {
  Check check;
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&check.errors);
  check.errors.error_exit = on_error;
  check.errors.emit_message = on_message;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = on_progress;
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
  cinfo.progress = &progress;
  if (setjmp(check.failed) == 0) {
    read_stream(cinfo, check);
    read = true;
  }
  jpeg_destroy_decompress(&cinfo);
  return read && !check.damaged && (end_may_be_missing || !check.end_missing);
}
