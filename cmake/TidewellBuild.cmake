# Shared build settings: one INTERFACE target for warnings and defines, source
# globbing that keeps widget code (files under a folder named "ui") apart from
# logic, and the locations of the macOS-shaped bundles in the build tree.

add_library(tidewell_options INTERFACE)
target_compile_options(tidewell_options INTERFACE
  -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual)
target_compile_definitions(tidewell_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_DISABLE_DEPRECATED_BEFORE=0x060400
  TIDEWELL_SHORT_VERSION="${TIDEWELL_SHORT_VERSION}"
  TIDEWELL_BUILD_VERSION="${TIDEWELL_BUILD_VERSION}")
if(TIDEWELL_SANITIZE)
  target_compile_options(tidewell_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tidewell_options INTERFACE -fsanitize=address,undefined)
endif()

# Library paths name folders relative to the program or library itself
# ($ORIGIN), never the build tree's absolute ones: a copy of the bundle
# installed elsewhere then loads only its own libraries and the system's,
# whatever someone puts in the tree it was built in.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# Bundle locations in the build tree.
set(TIDEWELL_APP "${CMAKE_BINARY_DIR}/Tidewell.app")
set(TIDEWELL_CONTENTS "${TIDEWELL_APP}/Contents")
set(TIDEWELL_FRAMEWORKS "${TIDEWELL_CONTENTS}/Frameworks")
set(TIDEWELL_RESOURCES "${TIDEWELL_CONTENTS}/Resources")
set(TIDEWELL_LAUNCH_SERVICES "${TIDEWELL_CONTENTS}/Library/LaunchServices")
set(TIDEWELL_LOGIN_HELPER_APP "${TIDEWELL_CONTENTS}/Library/LoginItems/TidewellLoginHelper.app")
set(TIDEWELL_UNINSTALLER_APP "${TIDEWELL_RESOURCES}/Tidewell Uninstaller.app")

# tidewell_glob(<out> <mode> <dir>...)
#   mode LOGIC: every .cpp/.h below the folders except those under a "ui" folder
#   mode UI:    only those under a "ui" folder
# Files named main.cpp are left to the program that owns them. The folders are
# read when CMake configures, not on every build: a new file joins its target
# at the next configure, which scripts/build, scripts/test and scripts/build-app
# run each time (a build with nothing changed then has nothing to do).
function(tidewell_glob out mode)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found
      "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
    list(APPEND files ${found})
  endforeach()
  list(FILTER files EXCLUDE REGEX "/main\\.cpp$")
  # A "ui" folder inside the checkout, never one of the folders it lies in.
  string(LENGTH "${CMAKE_SOURCE_DIR}" source_length)
  set(kept)
  foreach(file IN LISTS files)
    string(SUBSTRING "${file}" ${source_length} -1 relative)
    string(FIND "${relative}" "/ui/" at)
    if(at GREATER -1)
      set(in_ui TRUE)
    else()
      set(in_ui FALSE)
    endif()
    if(mode STREQUAL "UI" AND in_ui)
      list(APPEND kept "${file}")
    elseif(NOT mode STREQUAL "UI" AND NOT in_ui)
      list(APPEND kept "${file}")
    endif()
  endforeach()
  set(files ${kept})
  tidewell_note_sources("${out}" "${files}")
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Qt's automoc only rescans a target when its own inputs change; a file that
# joins a target through a glob does not count as such. Remember each glob's
# result and, when one changes, make every automoc step run again.
function(tidewell_note_sources key files)
  string(MD5 digest "${files}")
  if(DEFINED CACHE{TIDEWELL_SOURCES_${key}} AND NOT "$CACHE{TIDEWELL_SOURCES_${key}}" STREQUAL digest)
    file(GLOB_RECURSE stamps "${CMAKE_BINARY_DIR}/*_autogen/timestamp")
    if(stamps)
      file(REMOVE ${stamps})
    endif()
  endif()
  set(TIDEWELL_SOURCES_${key} "${digest}" CACHE INTERNAL "")
endfunction()

# tidewell_copy_resources(<target> <source folder> <destination folder>)
# A target (built with ALL) that copies every file below the source folder to
# the same place below the destination, each file only when it changed, so a
# build with nothing changed copies nothing. Like the sources, the files are
# listed when CMake configures; one added later is copied after the next
# configure.
function(tidewell_copy_resources target source destination)
  file(GLOB_RECURSE files RELATIVE "${source}" "${source}/*")
  set(copies)
  foreach(file IN LISTS files)
    add_custom_command(OUTPUT "${destination}/${file}"
      COMMAND ${CMAKE_COMMAND} -E copy "${source}/${file}" "${destination}/${file}"
      DEPENDS "${source}/${file}"
      COMMENT "Copying resource ${file}"
      VERBATIM)
    list(APPEND copies "${destination}/${file}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${copies})
endfunction()

# A bundle's Info.plist from a template in Resources/.
function(tidewell_info_plist template output)
  configure_file("${CMAKE_SOURCE_DIR}/Resources/${template}" "${output}" @ONLY)
endfunction()

# A program inside the bundle finds the shared libraries in Contents/Frameworks.
function(tidewell_bundle_program target outdir)
  file(RELATIVE_PATH rel "${outdir}" "${TIDEWELL_FRAMEWORKS}")
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${outdir}"
    BUILD_RPATH "$ORIGIN/${rel}"
    INSTALL_RPATH "$ORIGIN/${rel}")
endfunction()

# Precompiled headers: the Qt and standard headers nearly every file includes
# are parsed once per target instead of once per file, which roughly halves a
# clean build. Targets with the same flags share one (REUSE).
option(TIDEWELL_PCH "Precompile the headers every file includes" ON)
set(TIDEWELL_PCH_CORE
  <algorithm> <atomic> <functional> <memory> <mutex> <optional> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMutex>
  <QObject> <QPointer> <QSet> <QString> <QStringList> <QUrl> <QVariant>)
set(TIDEWELL_PCH_GUI
  <QApplication> <QHBoxLayout> <QLabel> <QPainter> <QPushButton> <QVBoxLayout> <QWidget>)
set(TIDEWELL_PCH_TEST <gtest/gtest.h> <QSignalSpy> <QTest>)

# tidewell_precompile(<target> <core|gui|test-core|test-gui> [REUSE <target>])
function(tidewell_precompile target kind)
  if(NOT TIDEWELL_PCH)
    return()
  endif()
  cmake_parse_arguments(PCH "" "REUSE" "" ${ARGN})
  if(PCH_REUSE)
    target_precompile_headers(${target} REUSE_FROM ${PCH_REUSE})
    return()
  endif()
  set(headers ${TIDEWELL_PCH_CORE})
  if(kind MATCHES "gui")
    list(APPEND headers ${TIDEWELL_PCH_GUI})
  endif()
  if(kind MATCHES "^test")
    list(APPEND headers ${TIDEWELL_PCH_TEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()
