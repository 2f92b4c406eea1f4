# The portable Windows copy: one folder holding Quillmere.exe, the Qt and MinGW runtime DLLs and
# the Qt plugins the app loads (the windows platform, the styles, Schannel for https), packed by
# `cpack -G ZIP` as Quillmere-<version>-win64.zip. Nothing of the Linux stand-ins goes in: on
# Windows the system's robocopy and schtasks are used. Data lands in "Data" beside the executable
# wherever the folder is unpacked writable.

install(TARGETS quillmere RUNTIME DESTINATION .)

get_target_property(_qtCoreLocation Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(_qtBinDir "${_qtCoreLocation}" DIRECTORY)
get_filename_component(_qtPluginDir "${_qtBinDir}/../plugins" ABSOLUTE)
foreach(module Core Gui Widgets Network)
    install(FILES "${_qtBinDir}/Qt6${module}.dll" DESTINATION .)
endforeach()
# Qt finds plugins in folders beside the executable.
install(FILES "${_qtPluginDir}/platforms/qwindows.dll" DESTINATION platforms)
install(DIRECTORY "${_qtPluginDir}/styles/" DESTINATION styles FILES_MATCHING PATTERN "*.dll")
install(DIRECTORY "${_qtPluginDir}/tls/" DESTINATION tls FILES_MATCHING PATTERN "*.dll")

# The compiler's runtime, which Qt's DLLs and the app link dynamically.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
        OUTPUT_VARIABLE _runtimePath OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_runtimePath}" OR NOT EXISTS "${_runtimePath}")
        message(FATAL_ERROR "The compiler names no ${runtime}")
    endif()
    install(FILES "${_runtimePath}" DESTINATION .)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME COPYRIGHT.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Quillmere)
set(CPACK_PACKAGE_FILE_NAME "Quillmere-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
