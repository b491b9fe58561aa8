# Sanitizer settings for the checked build's runs, sourced by scripts/sanitize
# and scripts/fuzz. A huge allocation (an image header that claims 100000 ×
# 100000 pixels) must come back as null for the program to report, as it
# does in a plain build, rather than end the run.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:check_initialization_order=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# ThreadSanitizer (scripts/sanitize-threads): a report ends the program with
# status 66, which fails the test that ran it.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:allocator_may_return_null=1:suppressions=$here/tsan.supp"
# GLib's slice allocator hands blocks between threads under locks of its own
# that the sanitizers cannot see; plain malloc lets them follow every block.
export G_SLICE=always-malloc
