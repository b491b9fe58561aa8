#pragma once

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
std::optional<MenuLine> parse_menu_line(const std::string& line);
