// How many processors the layout tools may work on, for -j 0.
#pragma once

// The number of processors this process may run on (its affinity mask), at
// least 1.
unsigned usable_processor_count();
