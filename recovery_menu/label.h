// A button's label cut into pieces of bounded length for drawing.
#pragma once

#include <cstddef>
#include <string>

// A label is drawn a piece at a time, so that no single text call gets more
// than a bounded number of characters however long the label is: DirectFB
// lays out a whole string on the stack, and a few million characters
// overrun it.
constexpr std::size_t kLabelPieceCharacters = 256;

// The end of the piece that starts at start: at most kLabelPieceCharacters
// UTF-8 characters, cut only between characters. A character is a byte and
// at most three continuation bytes after it, so that a piece stays bounded in
// bytes too, whatever the label holds.
std::size_t label_piece_end(const std::string &label, std::size_t start);
