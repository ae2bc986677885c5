# Run by `cmake --install`: writes the desktop entry with the installed
# program's absolute path, since the prefix is only known at install time
# (--prefix), then installs it. Set by the caller: BRINVALK_ENTRY_TEMPLATE,
# BRINVALK_ENTRY_WORK (a folder for the written entry), BRINVALK_ENTRY_BINDIR
# and BRINVALK_ENTRY_DATADIR (each relative to the prefix or absolute).
foreach(dir BINDIR DATADIR)
  set(dir_value "${BRINVALK_ENTRY_${dir}}")
  if(IS_ABSOLUTE "${dir_value}")
    set(full_${dir} "${dir_value}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${dir_value}")
  endif()
endforeach()
set(program "${full_BINDIR}/brinvalk")
if(program MATCHES "[\n\r]")
  message(FATAL_ERROR "a desktop entry cannot name a program whose path holds a line break: ${program}")
endif()
# The Exec key's quoting, then the escapes of a string value: a path with
# spaces or shell characters stays one argument.
if(program MATCHES "^[A-Za-z0-9/._+-]+$")
  set(BRINVALK_DESKTOP_EXEC "${program}")
else()
  set(quoted "${program}")
  string(REPLACE "\\" "\\\\\\\\" quoted "${quoted}")
  string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
  string(REPLACE "$" "\\\\$" quoted "${quoted}")
  string(REPLACE "`" "\\\\`" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(BRINVALK_DESKTOP_EXEC "\"${quoted}\"")
endif()
# A folder of this run's own: two installs (say one under sudo) never share
# the written file.
string(RANDOM LENGTH 12 run)
get_filename_component(entry_name "${BRINVALK_ENTRY_TEMPLATE}" NAME_WLE)
set(entry "${BRINVALK_ENTRY_WORK}/${run}/${entry_name}")
configure_file("${BRINVALK_ENTRY_TEMPLATE}" "${entry}" @ONLY)
file(INSTALL DESTINATION "${full_DATADIR}/applications" TYPE FILE FILES "${entry}")
file(REMOVE_RECURSE "${BRINVALK_ENTRY_WORK}/${run}")
