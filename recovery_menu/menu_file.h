// The menu file: reading it line by line within fixed limits, and each line
// parsed into a button's corner, label and command.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

// One line of the menu file: "x,y,label|command", where each comma stands for
// any single character.
struct MenuLine {
  int x = 0;
  int y = 0;
  std::string label;
  // Everything after the first vertical bar, the line's newline included.
  std::string command;
};

// Takes one line as read, with its newline when it has one. Lines shorter
// than five characters make no button. Missing fields come out as 0 or empty.
std::optional<MenuLine> parse_menu_line(const std::string &line);

// How much of the menu file is read: a line longer than line_bytes (its
// newline counted) makes no button, and reading stops after file_bytes.
struct MenuFileLimits {
  std::size_t line_bytes = std::size_t{4} << 20;
  std::size_t file_bytes = std::size_t{16} << 20;
};

// Hands each line to take_line, with its newline when it has one, in file
// order. Lines that are too long, and a line that the file limit cuts, are
// left out. A read error ends the file as its end does.
void read_menu_lines(std::FILE *file, const MenuFileLimits &limits,
                     const std::function<void(const std::string &)> &take_line);
