# What the Windows programs carry besides their code: the icon, a version resource, and for the
# window program a manifest (common controls 6, asInvoker, per-monitor DPI awareness) and the
# window subsystem, so that starting it opens no console.
set(_win ${CMAKE_CURRENT_LIST_DIR})
set(_out ${CMAKE_BINARY_DIR}/windows-resources)
file(MAKE_DIRECTORY ${_out})

# The icon, drawn from the program's SVG at the sizes Windows asks for.
find_program(KESTRIN_RSVG rsvg-convert REQUIRED)
find_program(KESTRIN_CONVERT convert REQUIRED)
set(_svg ${PROJECT_SOURCE_DIR}/src/res/kestrin.svg)
set(_ico ${_out}/kestrin.ico)
set(_pngs)
set(_png_commands)
foreach(size 16 20 24 32 40 48 64 256)
  list(APPEND _pngs ${_out}/kestrin-${size}.png)
  list(APPEND _png_commands COMMAND ${KESTRIN_RSVG} -w ${size} -h ${size} -o ${_out}/kestrin-${size}.png ${_svg})
endforeach()
add_custom_command(OUTPUT ${_ico} ${_pngs}
  ${_png_commands}
  COMMAND ${KESTRIN_CONVERT} ${_pngs} ${_ico}
  DEPENDS ${_svg} VERBATIM)
add_custom_target(kestrin-windows-icon DEPENDS ${_ico})

string(REPLACE "." "," KESTRIN_VERSION_COMMAS "${PROJECT_VERSION}")
set(KESTRIN_VERSION_QUAD "${PROJECT_VERSION}")
set(KESTRIN_TITLE "ケストリン")
set(KESTRIN_ICO ${_ico})

function(kestrin_windows_resources target description manifest)
  set(KESTRIN_EXE ${target})
  set(KESTRIN_DESCRIPTION "${description}")
  if(manifest)
    configure_file(${_win}/kestrin.manifest ${_out}/${target}.manifest @ONLY)
    set(KESTRIN_MANIFEST_LINE "1 24 \"${_out}/${target}.manifest\"")
  else()
    set(KESTRIN_MANIFEST_LINE "")
  endif()
  configure_file(${_win}/kestrin.rc.in ${_out}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${_out}/${target}.rc)
  set_source_files_properties(${_out}/${target}.rc PROPERTIES OBJECT_DEPENDS "${_ico}")
  add_dependencies(${target} kestrin-windows-icon)
endfunction()

kestrin_windows_resources(kestrin "${KESTRIN_TITLE}" ON)
set_target_properties(kestrin PROPERTIES WIN32_EXECUTABLE ON)
if(TARGET kestrin-cli)
  kestrin_windows_resources(kestrin-cli "${KESTRIN_TITLE}" OFF)
endif()
