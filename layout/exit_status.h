// The exit status of the layout tools: 0 when a run succeeds, kToolFailure on
// every refusal and error.
#pragma once

// Whether the front end refuses the command line, a driver fails, or a run
// ends at once from deep inside (an invalid template, an image that cannot
// be allocated).
constexpr int kToolFailure = 128;
