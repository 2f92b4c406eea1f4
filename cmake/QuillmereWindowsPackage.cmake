# The portable Windows copy: one folder holding Quillmere.exe, the Qt and MinGW runtime DLLs and
# the Qt plugins the app loads (the windows platform, the styles, Schannel for https), packed by
# `cpack -G ZIP` as Quillmere-<version>-win64.zip. Nothing of the Linux stand-ins goes in: on
# Windows the system's robocopy and schtasks are used. Data lands in "Data" beside the executable
# wherever the folder is unpacked writable.

install(TARGETS quillmere RUNTIME DESTINATION .)

foreach(module Core Gui Widgets Network)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
endforeach()
# Qt finds its plugins in folders beside the executable.
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
foreach(plugin QSchannelBackendPlugin QTlsBackendCertOnlyPlugin)
    if(TARGET Qt6::${plugin})
        install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION tls)
    endif()
endforeach()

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
