# Run by CTest: builds the Debian package into a folder of its own and lets lintian judge it.
# Errors fail the check; warnings are printed.
file(REMOVE_RECURSE "${PACKAGE_DIR}")
execute_process(
    COMMAND ${CPACK_COMMAND} -G DEB -B "${PACKAGE_DIR}" --config "${BINARY_DIR}/CPackConfig.cmake"
    WORKING_DIRECTORY "${BINARY_DIR}"
    RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
    message(FATAL_ERROR "cpack failed")
endif()
file(GLOB packages "${PACKAGE_DIR}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package, found: ${packages}")
endif()
execute_process(
    COMMAND dpkg-deb --field ${packages} Depends
    OUTPUT_VARIABLE depends)
message(STATUS "Depends: ${depends}")
if(NOT depends MATCHES "libqt6core6")
    message(FATAL_ERROR "the computed dependencies lack the Qt libraries")
endif()
execute_process(
    COMMAND lintian --fail-on error ${packages}
    RESULT_VARIABLE linted)
if(NOT linted EQUAL 0)
    message(FATAL_ERROR "lintian found errors")
endif()
