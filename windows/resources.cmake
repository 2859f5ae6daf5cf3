# The resources every kelvox program for Windows carries: the icon drawn from
# gui/kelvox.svg, a version record and the application manifest.
#
#   kelvox_windows_resources(TARGET DESCRIPTION "what the program is")
#
# DESCRIPTION is the version record's file description, which Task Manager
# and the file's Properties show. The icon's id is KELVOX_ICON in
# windows/resources.h.

enable_language(RC)

# Who publishes the programs, and the notice the About box shows.
set(KELVOX_PUBLISHER "the kelvox developers")
set(KELVOX_COPYRIGHT "Copyright (C) 2026 the kelvox developers")

# The icon: the drawing at the sizes Windows asks for most (16 and 32 for
# menus, title bars and lists, 48 for the desktop, 256 for large views),
# 256 stored as PNG as Windows expects, drawn anew whenever the drawing
# changes.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(KELVOX_WINDOWS_ICON ${PROJECT_BINARY_DIR}/windows/kelvox.ico)
set(kelvox_icon_pngs)
foreach(size 16 32 48 256)
  set(png ${PROJECT_BINARY_DIR}/windows/icon/kelvox-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/windows/icon
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png}.tmp ${PROJECT_SOURCE_DIR}/gui/kelvox.svg
    COMMAND ${CMAKE_COMMAND} -E rename ${png}.tmp ${png}
    DEPENDS ${PROJECT_SOURCE_DIR}/gui/kelvox.svg
    VERBATIM)
  list(APPEND kelvox_icon_pngs ${png})
endforeach()
list(POP_BACK kelvox_icon_pngs kelvox_icon_png256)
add_custom_command(
  OUTPUT ${KELVOX_WINDOWS_ICON}
  COMMAND ${ICOTOOL} -c -o ${KELVOX_WINDOWS_ICON}.tmp ${kelvox_icon_pngs} -r ${kelvox_icon_png256}
  COMMAND ${CMAKE_COMMAND} -E rename ${KELVOX_WINDOWS_ICON}.tmp ${KELVOX_WINDOWS_ICON}
  DEPENDS ${kelvox_icon_pngs} ${kelvox_icon_png256}
  VERBATIM)
add_custom_target(kelvox_windows_icon DEPENDS ${KELVOX_WINDOWS_ICON})

# The version record wants four numbers; the project may name fewer.
set(kelvox_rc_version_parts)
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND kelvox_rc_version_parts 0)
  else()
    list(APPEND kelvox_rc_version_parts ${PROJECT_VERSION_${part}})
  endif()
endforeach()
list(JOIN kelvox_rc_version_parts "." KELVOX_WINDOWS_VERSION)
list(JOIN kelvox_rc_version_parts "," kelvox_rc_version_commas)

function(kelvox_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "")
  if(NOT arg_DESCRIPTION)
    message(FATAL_ERROR "kelvox_windows_resources(${target}): DESCRIPTION is missing")
  endif()
  if(arg_DESCRIPTION MATCHES "[\"\\\\<>&]")
    message(FATAL_ERROR "kelvox_windows_resources(${target}): the description goes into a resource "
                        "script and a manifest as it is; leave out quotes, backslashes, < > and &")
  endif()
  set(kelvox_rc_target ${target})
  set(kelvox_rc_description "${arg_DESCRIPTION}")
  set(kelvox_rc_version ${KELVOX_WINDOWS_VERSION})
  set(kelvox_rc_icon ${KELVOX_WINDOWS_ICON})
  set(dir ${PROJECT_BINARY_DIR}/windows/${target})
  set(kelvox_rc_manifest ${dir}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/windows/kelvox.manifest.in ${kelvox_rc_manifest} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/windows/resources.rc.in ${dir}/${target}.rc @ONLY)
  set_source_files_properties(${dir}/${target}.rc PROPERTIES
                              OBJECT_DEPENDS "${KELVOX_WINDOWS_ICON};${kelvox_rc_manifest}")
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  add_dependencies(${target} kelvox_windows_icon)
endfunction()
