"""Watching a screen without a pause: a thread of its own grabs the screen over
and over and hands on every picture that differs from the one before, so that
a screen that shows for a moment (the time-out screen's one second) is seen
however slowly the checks run beside it.

Shared by the tests on a virtual X screen (tests/menu) and on the frame
buffer of a virtual machine (tests/vm).
"""

import collections
import threading
import time


class ScreenWatch:
    """grab() gives the screen's raw bytes, decode(raw) the Picture of them.

    A picture is handed on once grabs in a row have found it unchanged for
    `settle` seconds, with the time of the first: a display that takes a
    flipped picture in parts shows it whole only then.
    """

    def __init__(self, grab, decode, interval, settle, limit=200):
        self.grab = grab
        self.decode = decode
        self.interval = interval
        self.settle = settle
        self.limit = limit
        self.pictures = collections.deque()
        self.failure = None
        self.ready_event = threading.Condition()
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        last, since, handed_on = None, 0.0, False
        while not self.stopping:
            try:
                raw = self.grab()
            except Exception as error:  # the screen went away: say why on the next wait
                with self.ready_event:
                    self.failure = error
                    self.ready_event.notify_all()
                return
            now = time.monotonic()
            if raw != last:
                last, since, handed_on = raw, now, False
            if not handed_on and now - since >= self.settle:
                handed_on = True
                with self.ready_event:
                    self.pictures.append((since, raw))
                    # Checks fall far behind only when they wait for the wrong thing.
                    while len(self.pictures) > self.limit:
                        self.pictures.popleft()
                    self.ready_event.notify_all()
            time.sleep(self.interval)

    def stop(self):
        self.stopping = True
        self.thread.join(10)

    def next_picture(self, timeout):
        """The next picture handed on, with when it was first grabbed; None when none comes in time."""
        with self.ready_event:
            if not self.pictures and self.failure is None:
                self.ready_event.wait(timeout)
            if self.pictures:
                since, raw = self.pictures.popleft()
                return self.decode(raw), since
            if self.failure is not None:
                raise AssertionError("the screen can't be read any more: %s" % self.failure)
            return None

    def latest(self):
        """The picture grabbed last, waiting for one when none has been."""
        deadline = time.monotonic() + 30
        while True:
            with self.ready_event:
                if self.pictures:
                    since, raw = self.pictures[-1]
                    self.pictures.clear()
                    self.pictures.append((since, raw))
                    return self.decode(raw)
            if time.monotonic() > deadline:
                raise AssertionError("no picture of the screen within 30 s")
            time.sleep(self.interval)

    def wait_for(self, ready, timeout, still_running, what):
        """The first picture from here on that passes ready(), with when it showed.

        still_running() is asked while nothing passes; when it gives a text, the
        wait fails with it (once every picture grabbed so far has been looked at).
        """
        deadline = time.monotonic() + timeout
        while True:
            found = self.next_picture(0.2)
            if found is not None:
                picture, since = found
                if ready(picture):
                    return picture, since
                continue
            ended = still_running()
            if ended:
                # The last pictures may still be on their way from the thread.
                found = self.next_picture(2 * self.interval + self.settle + 0.5)
                if found is not None:
                    picture, since = found
                    if ready(picture):
                        return picture, since
                    continue
                raise AssertionError("%s never showed; %s" % (what, ended))
            if time.monotonic() > deadline:
                raise AssertionError("%s did not show within %d s" % (what, timeout))
