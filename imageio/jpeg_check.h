// libjpeg's own verdict on a JPEG stream. The image library's JPEG loader
// lets libjpeg go on past data that is missing or cannot be decoded and says
// nothing: a stream cut short with an end-of-image marker put after the cut
// loads with its missing rows grey. libjpeg warns of such data, so the
// stream is read once more by libjpeg itself, at an eighth of its size,
// which decodes all of its data but little of its pixels.
#pragma once

// Whether libjpeg reads the JPEG stream in the open file `fd` (from its
// start, whatever the offset, which is left as it was) to its end without a
// warning of missing or undecodable data (a premature end of the data or of
// the file, a bad code, a lost restart marker, an inconsistent progression)
// and without an error. Bytes skipped between markers are no damage. The
// file may end without the end-of-image marker when `end_may_be_missing`,
// so long as all the data was there. A scan coded arithmetically whose data
// ends before its last MCU row (its decoder goes on as from zero bits, and
// says nothing) is whole only where that gives a single colour, as the zero
// bytes that an encoder may leave out at the end do.
bool jpeg_stream_whole(int fd, bool end_may_be_missing = false);
