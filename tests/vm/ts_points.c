/* ts_points: where tslib puts each sample of a touch screen, one
 * "X Y PRESSURE" line a sample on standard output, as tslib's ts_read gives
 * them under the TSLIB_* variables (the device, ts.conf, the pointercal
 * file); ends when the device goes away. The oracle of the menu's
 * calibration cases inside the virtual machines.
 *
 * Debian's ts_print does the same, but prints its samples' struct timeval
 * with "%ld": where the library took a 64-bit time_t and long stayed 32 bits
 * wide (armhf on Debian 13) every column after the time is shifted out of
 * place. This prints no time, and is linked against the machine's own
 * libts.so.0 without its -dev package: the few declarations below are
 * tslib's stable interface as its tslib.h gives them.
 */
#include <stdio.h>
#include <sys/time.h>

struct tsdev;
struct ts_sample {
  int x;
  int y;
  unsigned int pressure;
  struct timeval tv;
};
struct tsdev *ts_setup(const char *dev_name, int nonblock);
int ts_read(struct tsdev *ts, struct ts_sample *samp, int nr);
int ts_close(struct tsdev *ts);

int main(void) {
  struct tsdev *ts = ts_setup(NULL, 0);
  if (!ts) {
    perror("ts_points: ts_setup");
    return 1;
  }
  struct ts_sample sample;
  int read;
  while ((read = ts_read(ts, &sample, 1)) >= 0) {
    if (read == 1) {
      printf("ts_points: %d %d %u\n", sample.x, sample.y, sample.pressure);
      fflush(stdout);
    }
  }
  ts_close(ts);
  return 0;
}
