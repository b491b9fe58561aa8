/*
 * Drives the pointercal code from both ends: literal texts and real files go in through the parser
 * and the file reader, while hand-built Calibration values go straight to calibrate. The values
 * are filled by position, in the order xx, xy, x0, yx, yy, y0, divisor, then the width, height and
 * rotation, so reordering the struct's fields would silently change what the tables mean. Problem
 * messages are compared as whole strings, so rewording one in the parser needs the same change
 * here.
 */
#include "recovery_menu/calibration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Field-by-field comparison with a hand-written Calibration. Rows that leave out the trailing
// fields rely on the struct's defaults of 0, which is also what the parser leaves when the text
// names no screen.
TEST(Pointercal, ParsesWhatTsCalibrateWrites) {
  const struct {
    const char *what;
    std::string text;
    Calibration calibration;
  } cases[] = {
      {"seven numbers", "1 2 3 4 5 6 7", {1, 2, 3, 4, 5, 6, 7, 0, 0, 0}},
      {"with the screen it was made on",
       "5765 -17 -1233216 30 -5236 20127876 65536 800 480\n",
       {5765, -17, -1233216, 30, -5236, 20127876, 65536, 800, 480, 0}},
      {"with its rotation, as ts_calibrate of libts-bin 1.22 writes it",
       "-17 5765 -1233216 -5236 30 20127876 65536 800 480 1",
       {-17, 5765, -1233216, -5236, 30, 20127876, 65536, 800, 480, 1}},
      {"each rotation", "1 2 3 4 5 6 7 800 480 3", {1, 2, 3, 4, 5, 6, 7, 800, 480, 3}},
      {"eight numbers: a width without a height names no screen",
       "1 2 3 4 5 6 7 800",
       {1, 2, 3, 4, 5, 6, 7, 0, 0, 0}},
      {"what follows ten numbers is ignored",
       "1 2 3 4 5 6 7 800 480 2 11 -99999999999 text\n",
       {1, 2, 3, 4, 5, 6, 7, 800, 480, 2}},
      {"so is a word after seven", "1 2 3 4 5 6 7 # made on the bench", {1, 2, 3, 4, 5, 6, 7}},
      {"any white space", "\t1\n2  3 4 5 6 -7\r\n", {1, 2, 3, 4, 5, 6, -7, 0, 0, 0}},
      {"signs and the ends of 32 bits",
       "+1 -2147483648 2147483647 0 0 0 1",
       {1, -2147483648LL, 2147483647, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const CalibrationReading reading = parse_pointercal(c.text);
    // Has to be an ASSERT: the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(reading.calibration) << reading.problem;
    const Calibration &f = *reading.calibration, &e = c.calibration;
    EXPECT_EQ(f.xx, e.xx);
    EXPECT_EQ(f.xy, e.xy);
    EXPECT_EQ(f.x0, e.x0);
    EXPECT_EQ(f.yx, e.yx);
    EXPECT_EQ(f.yy, e.yy);
    EXPECT_EQ(f.y0, e.y0);
    EXPECT_EQ(f.divisor, e.divisor);
    EXPECT_EQ(f.made_width, e.made_width);
    EXPECT_EQ(f.made_height, e.made_height);
    EXPECT_EQ(f.rotation, e.rotation);
  }
}

// The range check runs while the numbers are being read, before they are counted, so a seventh
// word of 2147483648 is reported as beyond 32 bits and not as a missing number. A word such as 7x
// or 7.0 ends the numbers instead, leaving six.
TEST(Pointercal, SaysWhatKeepsATextFromBeingOne) {
  const struct {
    std::string text;
    const char *problem;
  } cases[] = {
      {"", "fewer than seven integers"},
      {"1 2 3 4 5 6\n", "fewer than seven integers"},
      {"1 2 3 4 5 6 seven", "fewer than seven integers"},
      {"1 2 3 4 5 6 7x", "fewer than seven integers"},
      {"1 2 3 4 5 6 7.0", "fewer than seven integers"},
      {"1 2 3 4 5 6 -", "fewer than seven integers"},
      {"1 2 3 4 5 6 2147483648", "a number beyond 32 bits"},
      {"1 2 3 4 5 6 99999999999999999999999", "a number beyond 32 bits"},
      {"1 2 3 4 5 6 7 800 -2147483649", "a number beyond 32 bits"},
      {"1 2 3 4 5 6 0", "a divisor of 0"},
      {"1 2 3 4 5 6 7 0 480", "a screen size of 0 or below"},
      {"1 2 3 4 5 6 7 800 -480", "a screen size of 0 or below"},
      {"1 2 3 4 5 6 7 800 480 4", "a rotation other than 0, 1, 2 or 3"},
      {"1 2 3 4 5 6 7 800 480 -1", "a rotation other than 0, 1, 2 or 3"},
  };
  for (const auto &c : cases) {
    const CalibrationReading reading = parse_pointercal(c.text);
    EXPECT_FALSE(reading.calibration) << c.text;
    EXPECT_EQ(reading.problem, c.problem) << c.text;
  }
}

// Each test has a folder of its own, as the tests run side by side.
class CalibrationFileTest : public testing::Test {
 protected:
  // Stays empty until SetUp has made the folder; TearDown takes empty as nothing to remove.
  std::string folder_;
  std::string path(const char *name) { return folder_ + "/" + name; }
  void SetUp() override {
    std::string pattern = testing::TempDir() + "calibration_file_test_XXXXXX";
    // mkdtemp writes the final name over the X's in place, so it needs the string's own writable
    // buffer, and the name is copied to folder_ only once the folder exists.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    if (folder_.empty()) return;
    // rmdir removes only an empty folder, so a file name that a new test creates has to be added
    // to this list. Unlinking a name that the test never made fails without effect.
    for (const char *name : {"pointercal", "fifo"}) unlink(path(name).c_str());
    rmdir(folder_.c_str());
  }
};

TEST_F(CalibrationFileTest, ReadsTheFileOrSaysWhyNot) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path("pointercal")) << "1 2 3 4 5 6 7 800 480 1\n";
  const CalibrationReading good = read_calibration_file(path("pointercal"));
  ASSERT_TRUE(good.calibration) << good.problem;
  EXPECT_EQ(good.calibration->rotation, 1);

  // With no writer, an ordinary blocking open of a FIFO for reading would wait forever, so this
  // case also shows that the reader returns.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  // The reader sets errno to 0 before opening and reports strerror only if it has changed. The
  // missing file thus gives the system's own text, and the other rows need errno still at 0 after
  // the refusal.
  const struct {
    std::string path;
    const char *problem;
  } refused[] = {
      {path("missing"), "No such file or directory"},
      {folder_, "not a regular file"},
      {path("fifo"), "not a regular file"},
      {"/dev/zero", "not a regular file"},
  };
  for (const auto &r : refused) {
    const CalibrationReading reading = read_calibration_file(r.path);
    EXPECT_FALSE(reading.calibration) << r.path;
    EXPECT_EQ(reading.problem, r.problem) << r.path;
  }
}

TEST_F(CalibrationFileTest, ReadsOnlyTheStartOfALongFile) {
  // The numbers, then more text than is read: the word cut at the end of
  // what is read is no number.
  const std::string numbers = "1 2 3 4 5 6 7 800 480";
  // Must match the reader's limit of 4096 bytes. The numbers take 21 bytes and the filler 4074, so
  // the first 2 of "22" is byte 4096, the last one kept, and the second falls outside. If the cut
  // word were kept, it would pass for a rotation of 2.
  const std::string filler(4096 - numbers.size() - 1, ' ');
  std::ofstream(path("pointercal")) << numbers << filler << "22\n" << std::string(100000, 'x');
  const CalibrationReading reading = read_calibration_file(path("pointercal"));
  ASSERT_TRUE(reading.calibration) << reading.problem;
  EXPECT_EQ(reading.calibration->made_height, 480);
  EXPECT_EQ(reading.calibration->rotation, 0);
}

// A panel reporting 200 .. 3900 on both axes, calibrated on a screen of
// 1024 x 768 and used on one of 800 x 480.
constexpr int kLow = 200;
// The span of 3700 is the divisor below, so x on the made-on screen is 1023 * (raw - 200) / 3700.
constexpr int kHigh = 3900;

// Each step truncates by itself. Raw 2050 gives 1850 * 1023 / 3700 = 511, then 511 * 800 / 1024 =
// 399. Raw y 4095 gives 807, scaled to 504, and only then is it held to 479.
TEST(Calibrate, MapsRawPositionsOntoTheScreen) {
  const Calibration straight{
      1023, 0,  -1023 * std::int64_t{kLow}, 0, 767, -767 * std::int64_t{kLow}, kHigh - kLow,
      1024, 768};
  const Calibration swapped{
      0,    1023, -1023 * std::int64_t{kLow}, 767, 0, -767 * std::int64_t{kLow}, kHigh - kLow,
      1024, 768};
  // The negative factor with an offset taken from kHigh makes x = 1023 * (3900 - raw) / 3700, so
  // raw 200 gives 1023 and raw 3900 gives 0.
  const Calibration mirrored{
      -1023, 0, 1023 * std::int64_t{kHigh}, 0, 767, -767 * std::int64_t{kLow}, kHigh - kLow, 0, 0};
  const struct {
    const char *what;
    const Calibration &calibration;
    int width, height, raw_x, raw_y, x, y;
  } cases[] = {
      {"top left", straight, 800, 480, kLow, kLow, 0, 0},
      {"top right", straight, 800, 480, kHigh, kLow, 799, 0},
      {"bottom left", straight, 800, 480, kLow, kHigh, 0, 479},
      {"bottom right", straight, 800, 480, kHigh, kHigh, 799, 479},
      {"middle", straight, 800, 480, 2050, 2050, 399, 239},
      {"on the screen it was made on", straight, 1024, 768, 2050, 2050, 511, 383},
      {"beyond the panel's range, held to the screen", straight, 800, 480, 0, 4095, 0, 479},
      {"swapped: x follows raw y", swapped, 800, 480, kLow, kHigh, 799, 0},
      {"swapped: y follows raw x", swapped, 800, 480, kHigh, kLow, 0, 479},
      // Without the screen it was made on, its numbers are this screen's pixels.
      {"mirrored: raw x at its low end is the right edge", mirrored, 1024, 768, kLow, kLow, 1023,
       0},
      {"mirrored: raw x at its high end is the left edge", mirrored, 1024, 768, kHigh, kHigh, 0,
       767},
  };
  for (const auto &c : cases) {
    const ScreenPoint point = calibrate(c.calibration, c.raw_x, c.raw_y, c.width, c.height);
    EXPECT_EQ(point.x, c.x) << c.what;
    EXPECT_EQ(point.y, c.y) << c.what;
  }
}

// What tslib's ts_print gave for raw (100, 10) and (4095, 4095) with a
// calibration of identity made on 1000 x 700 and each rotation; a screen of
// the turned calibration's size shows tslib's points as they are.
TEST(Calibrate, TurnsAsTslibDoesThenScales) {
  // Factor and divisor are both 65536, so the linear map returns the raw position and only
  // turning, scaling and holding show in the results. Not const, as each row sets its rotation.
  Calibration c{65536, 0, 0, 0, 65536, 0, 65536, 1000, 700};
  // For rotation 1, raw (100, 10) becomes (10, 1000 - 1 - 100) = (10, 899). On 1400 x 2000 it is
  // then scaled by 1400 / 700 and 2000 / 1000 to (20, 1798), using the swapped sides.
  const struct {
    int rotation, width, height, raw_x, raw_y, x, y;
  } cases[] = {
      {0, 1000, 700, 100, 10, 100, 10},
      {1, 700, 1000, 100, 10, 10, 899},
      {2, 1000, 700, 100, 10, 899, 689},
      {3, 700, 1000, 100, 10, 689, 100},
      // tslib's (4095, -3096), held to the screen.
      {1, 700, 1000, 4095, 4095, 699, 0},
      // tslib's (-3096, -3396) and (-3396, 4095).
      {2, 1000, 700, 4095, 4095, 0, 0},
      {3, 700, 1000, 4095, 4095, 0, 999},
      // Scaled from the turned 700 x 1000 to this screen.
      {1, 1400, 2000, 100, 10, 20, 1798},
      {3, 350, 500, 100, 10, 344, 50},
  };
  for (const auto &t : cases) {
    c.rotation = t.rotation;
    const ScreenPoint point = calibrate(c, t.raw_x, t.raw_y, t.width, t.height);
    EXPECT_EQ(point.x, t.x) << "rotation " << t.rotation << " on " << t.width << " x " << t.height;
    EXPECT_EQ(point.y, t.y) << "rotation " << t.rotation << " on " << t.width << " x " << t.height;
  }
}

TEST(Calibrate, DividesAsTslibDoesTowardZero) {
  // (1 + 3·raw) / 4 for raw -1 is -2 / 4: 0, not -1 (which would be held at 0
  // all the same); for raw 1 it is 4 / 4 = 1, for raw 2 it is 7 / 4 = 1.
  const Calibration c{3, 0, 1, 0, -3, 0, 4, 0, 0};
  // No made-on screen is named, so the quotients are not scaled and are only held to the screen.
  EXPECT_EQ(calibrate(c, 1, 0, 800, 480).x, 1);
  EXPECT_EQ(calibrate(c, 2, 0, 800, 480).x, 1);
  EXPECT_EQ(calibrate(c, 0, -5, 800, 480).y, 3);  // 15 / 4
  EXPECT_EQ(calibrate(c, 0, 5, 800, 480).y, 0);   // -15 / 4 = -3, held at 0
}

TEST(Calibrate, SumsBeyondSixtyFourBitsAreHeldAtTheEnds) {
  const Calibration huge{2147483647, 2147483647, 2147483647, -2147483647, -2147483647, -2147483647,
                         1,          0,          0};
  // Without a made-on size the scaling is skipped, and sums of nearly 2^63 with opposite signs go
  // straight to the hold at the screen's edges.
  const ScreenPoint high = calibrate(huge, 2147483647, 2147483647, 800, 480);
  EXPECT_EQ(high.x, 799);
  EXPECT_EQ(high.y, 0);
  const Calibration negative_divisor{2147483647, 2147483647, 0, 0, 0, 0, -1, 800, 480};
  // Dividing by -1 turns a sum near -2^63 into a large positive x. Scaling it by 800 / 800 still
  // multiplies first; that product overflows, is held at INT64_MAX, and after the division is
  // still far beyond 799.
  EXPECT_EQ(calibrate(negative_divisor, -2147483647 - 1, -2147483647 - 1, 800, 480).x, 799);
  // Turned upside down, the far end of the range below 0 is the far end above.
  const Calibration upside_down{2147483647, 2147483647, 0,   2147483647, 2147483647,
                                0,          -1,         800, 480,        2};
  // Both quotients are near -2^63, so 799 - x and 479 - y come out large and positive, and the
  // scaling's products are held at the top in the same way.
  const ScreenPoint turned = calibrate(upside_down, 2147483647, 2147483647, 800, 480);
  EXPECT_EQ(turned.x, 799);
  EXPECT_EQ(turned.y, 479);
}

}  // namespace
