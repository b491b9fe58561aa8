# gzip_file(<input> <output>): a build step that compresses <input> the way
# Debian ships manual pages and changelogs: best compression, and no file name
# or time in the header, so that the same input always gives the same bytes.

include_guard(GLOBAL)

find_program(GZIP_PROGRAM gzip REQUIRED)

function(gzip_file input output)
  get_filename_component(name ${output} NAME)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${input} > ${output}
    DEPENDS ${input}
    COMMENT "Compressing ${name}")
endfunction()
