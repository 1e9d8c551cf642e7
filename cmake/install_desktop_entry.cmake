# Runs at install time (included from an install(CODE) rule): writes the launcher entry with the
# full path of the installed program.
set(exec "${CMAKE_INSTALL_PREFIX}/${VNT_INSTALL_BINDIR}/vantelo")
set(VNT_EXEC "${exec}")
set(VNT_EXEC_QUOTED "${exec}")
if(exec MATCHES "[ \"'\\\\$`]")
  # Desktop-entry Exec quoting: the path in double quotes, with \ " ` $ escaped.
  string(REPLACE "\\" "\\\\" quoted "${exec}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  set(VNT_EXEC_QUOTED "\"${quoted}\"")
endif()
file(READ "${VNT_DESKTOP_ENTRY_IN}" entry)
string(CONFIGURE "${entry}" entry @ONLY)
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VNT_INSTALL_DATADIR}/applications/app.vantelo.desktop")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
