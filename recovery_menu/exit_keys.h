// The exit test: the menu closes when the last two batches of input that
// ended in a key release both ended in the release of Escape or Exit.
#pragma once

// The key symbols of Cancel: Escape, and the Exit key of a remote control.
// They are the values of DirectFB's key symbols, which the log lines show
// whichever backend reads the keys.
constexpr int kKeyEscape = 0x1B;
constexpr int kKeyExit = 0xF062;

// The input loop fetches events in batches; only the last event of a batch
// takes part in the exit test.
struct BatchEnd {
  bool key_release;
  int key_symbol;
};

struct ExitTest {
  // Symbol of the key release that ended the last batch ending in one.
  int last_key_symbol = 0;
};

bool is_exit_key(int key_symbol);

// Called once for each batch that fetched at least one event. True when this
// batch and the last one that ended in a key release both ended in the
// release of an exit key (Escape or Exit).
bool batch_ends_loop(ExitTest &test, const BatchEnd &last_event);
