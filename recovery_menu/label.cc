/*
 * Finds where a piece of a label ends by stepping over one character at a time, so that a caller
 * can pass each end back as the next start.
 */
#include "recovery_menu/label.h"

#include <algorithm>

namespace {

constexpr std::size_t kLongestCharacter = 4;

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::size_t label_piece_end(const std::string &label, std::size_t start) {
  std::size_t end = start;
  for (std::size_t characters = 0; characters < kLabelPieceCharacters && end < label.size();
       ++characters) {
    const std::size_t character_end = std::min(label.size(), end + kLongestCharacter);
    // The first byte is taken whatever it is, so even a stray continuation byte moves the end
    // forward.
    ++end;
    while (end < character_end && is_continuation(label[end])) ++end;
  }
  return end;
}
