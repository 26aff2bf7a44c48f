# Version resources, the MSVC import library, the installed tree, the CMake and
# pkg-config packages and the zip. Included by the top CMakeLists.txt after the
# library and the tool are defined.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# ---- version resources ---------------------------------------------------------
function(nuvkit_version_resource target filetype description)
  set(NUVKIT_RC_NAME ${target})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(NUVKIT_RC_FILENAME ${target}.exe)
  else()
    set(NUVKIT_RC_FILENAME ${target}.dll)
  endif()
  set(NUVKIT_RC_FILETYPE ${filetype})
  set(NUVKIT_RC_DESCRIPTION ${description})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_BINARY_DIR}/rc/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/rc/${target}.rc)
endfunction()
nuvkit_version_resource(nuvkit32 VFT_DLL "nuvkit32 system utility library")
nuvkit_version_resource(nuvtool VFT_APP "nuvtool, the nuvkit32 command-line tool")

# ---- the import library for MSVC, made from the export list -------------------
# llvm-dlltool rejects BASE= on the LIBRARY line; the export list has none.
find_program(NUVKIT_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool)
set(NUVKIT_MSVC_LIB ${CMAKE_BINARY_DIR}/lib/nuvkit32.lib)
if(NUVKIT_DLLTOOL)
  add_custom_command(OUTPUT ${NUVKIT_MSVC_LIB}
                     COMMAND ${NUVKIT_DLLTOOL} -m i386 -d ${NUVKIT_DEF} -l ${NUVKIT_MSVC_LIB}
                     DEPENDS ${NUVKIT_DEF}
                     COMMENT "MSVC import library nuvkit32.lib")
  add_custom_target(nuvkit32_msvc_lib ALL DEPENDS ${NUVKIT_MSVC_LIB})
else()
  message(WARNING "llvm-dlltool not found: the package will lack nuvkit32.lib (Debian: llvm-14)")
endif()

# ---- the installed tree ------------------------------------------------------------
install(TARGETS nuvkit32 EXPORT nuvkit32Targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS nuvtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/nuvkit32.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${NUVKIT_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(NUVKIT_DLLTOOL)
  install(FILES ${NUVKIT_MSVC_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

set(NUVKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/nuvkit32)
install(EXPORT nuvkit32Targets NAMESPACE nuvkit32:: DESTINATION ${NUVKIT_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/nuvkit32Config.cmake.in
                              ${CMAKE_BINARY_DIR}/package/nuvkit32Config.cmake
                              INSTALL_DESTINATION ${NUVKIT_CMAKE_DIR}
                              PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/nuvkit32ConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/nuvkit32Config.cmake
              ${CMAKE_BINARY_DIR}/package/nuvkit32ConfigVersion.cmake
        DESTINATION ${NUVKIT_CMAKE_DIR})

configure_file(${CMAKE_SOURCE_DIR}/cmake/nuvkit32.pc.in ${CMAKE_BINARY_DIR}/package/nuvkit32.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/nuvkit32.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(NUVKIT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/nuvkit32)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${NUVKIT_DOC_DIR})
if(EXISTS ${CMAKE_SOURCE_DIR}/docs)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${NUVKIT_DOC_DIR}/guide)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/examples)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${NUVKIT_DOC_DIR}/examples)
endif()

# ---- the zip: cpack -G ZIP in the build tree ------------------------------------
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME nuvkit32)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME nuvkit32-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "System utility library for 32-bit Windows programs")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
include(CPack)

# ---- tests: the installed package and the examples built against it ------------
# Package.Install installs into build/stage and checks the tree; each example is
# then configured with find_package against that prefix, built and run.
if(NUVKIT_TESTS)
  add_test(NAME Package.Install
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/package-check.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(Package.Install PROPERTIES FIXTURES_SETUP nuvkit_package TIMEOUT 120)
  foreach(example convert_big5 ini_profile walk_tree thread_pool share_token error_record)
    add_test(NAME Examples.${example}
             COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/example.sh ${CMAKE_BINARY_DIR} ${example})
    set_tests_properties(Examples.${example} PROPERTIES FIXTURES_REQUIRED nuvkit_package TIMEOUT 300)
  endforeach()
endif()
