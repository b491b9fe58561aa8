#!/usr/bin/env python3
"""Starts a recovery menu installed from its package on a virtual screen.

Usage: start_menu.py --program PATH --display N --work DIR
                     --menu-file PATH --background-file PATH

Only the menu file (one line) is laid out, and the background picture taken
away: the font must be where the package's dependencies put it. The first
screen must show the button and the header line, and two Escapes must end
the menu with status 0. Exits 0 when it does, 1 when it does not and 77 when
the virtual screen can't be set up here (the reason is printed).
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "menu"))
import menu_e2e  # noqa: E402  (found through the path above)
import virtual_screen  # noqa: E402

ONE_LINE = "60,60,Say hello|echo hello from the menu\n"


class InstalledMenu(menu_e2e.Case):
    """A case whose font is left alone."""

    def start(self, menu_text):
        files = {self.args.menu_file: self.fixture("rescue.conf", menu_text), self.args.background_file: None}
        self.screen = virtual_screen.Screen(self.args.display, self.work)
        self.menu = virtual_screen.Menu(self.screen, self.args.program, self.work, files)
        return self.menu


def run(case):
    case.start(ONE_LINE)
    picture = case.first_screen()
    menu_e2e.check_button(picture, 60, 60)
    case.key("Escape", 0)
    menu_e2e.check(case.menu.running(), "one Escape ended the menu")
    case.screen.key("Escape")
    status = case.menu.wait(10)
    menu_e2e.check(status == 0, "the menu ended with %s, expected 0\n%s" % (status, case.menu.stderr()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--program", "--work", "--menu-file", "--background-file"):
        parser.add_argument(option, required=True)
    parser.add_argument("--display", type=int, required=True)
    args = parser.parse_args()
    return menu_e2e.run_case("the installed menu showed its first screen and two Escapes ended it", args.work,
                             [args.menu_file, args.background_file], lambda: run(InstalledMenu(args)))


if __name__ == "__main__":
    sys.exit(main())
