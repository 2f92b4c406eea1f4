# Run at install time (install(SCRIPT)): writes the desktop launcher with the installed
# program's full path, quoted and escaped by the desktop-entry rules where the prefix needs it.
set(exec "${CMAKE_INSTALL_PREFIX}/bin/quillmere")
if(exec MATCHES "[ \t\"'><~|&;$*?#()`\\\\]")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
# The key file's own escaping of the value.
string(REPLACE "\\" "\\\\" QUILLMERE_EXECUTABLE "${exec}")
configure_file("${QUILLMERE_SOURCE_DIR}/packaging/quillmere.desktop.in"
    "${QUILLMERE_BINARY_DIR}/packaging/quillmere.desktop" @ONLY)
file(INSTALL "${QUILLMERE_BINARY_DIR}/packaging/quillmere.desktop"
    DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
