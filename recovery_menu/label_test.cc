/*
 * Cuts labels by feeding each end from label_piece_end back as the next start, then checks the
 * sizes of the pieces. One-, two- and four-byte characters show that the limit counts characters,
 * and a run of bare continuation bytes shows that bytes stay bounded too.
 */
#include "recovery_menu/label.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The label cut into pieces from its start, as the drawing does.
std::vector<std::string> pieces(const std::string &label) {
  std::vector<std::string> result;
  for (std::size_t start = 0; start < label.size();) {
    const std::size_t end = label_piece_end(label, start);
    // Progress is what ends this loop: an end equal to start would give the same empty piece again
    // and again.
    EXPECT_GT(end, start);
    result.push_back(label.substr(start, end - start));
    start = end;
  }
  return result;
}

TEST(LabelPieces, ShortLabelIsOnePiece) {
  EXPECT_EQ(pieces("Factory reset"), std::vector<std::string>{"Factory reset"});
  EXPECT_TRUE(pieces("").empty());
}

TEST(LabelPieces, LongLabelIsCutEveryPieceLength) {
  // 3 * 256 + 5 = 773 one-byte characters: three full pieces and a rest of 5.
  const std::string label(3 * kLabelPieceCharacters + 5, 'L');
  const std::vector<std::string> cut = pieces(label);
  ASSERT_EQ(cut.size(), 4u);
  EXPECT_EQ(cut[0].size(), kLabelPieceCharacters);
  EXPECT_EQ(cut[3].size(), 5u);
}

TEST(LabelPieces, CountsCharactersNotBytesAndNeverSplitsOne) {
  std::string label;
  // Of these 257 characters, 256 fill the first piece with 512 bytes and one is left for the
  // second.
  for (std::size_t i = 0; i < kLabelPieceCharacters + 1; ++i) label += "\xC3\xA9";  // é
  const std::vector<std::string> cut = pieces(label);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].size(), 2 * kLabelPieceCharacters);
  EXPECT_EQ(cut[1], "\xC3\xA9");
}

TEST(LabelPieces, FourByteCharactersStayWhole) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string label;
  for (std::size_t i = 0; i < kLabelPieceCharacters + 1; ++i) label += emoji;
  EXPECT_EQ(label_piece_end(label, 0), 4 * kLabelPieceCharacters);
}

// Junk of continuation bytes alone must not make one endless character.
TEST(LabelPieces, StrayContinuationBytesKeepPiecesBounded) {
  // With no lead byte anywhere, four bytes at a time count as one character, so a piece ends after
  // 1024 bytes.
  const std::string junk(1 << 20, '\x80');
  const std::vector<std::string> cut = pieces(junk);
  for (const std::string &piece : cut) EXPECT_LE(piece.size(), 4 * kLabelPieceCharacters);
  std::size_t total = 0;
  for (const std::string &piece : cut) total += piece.size();
  EXPECT_EQ(total, junk.size());
}

}  // namespace
