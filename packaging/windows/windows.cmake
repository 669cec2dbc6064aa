# frame2bmp.exe's resources: the version Explorer's Properties show, and the
# icon, made at build time from data/frame2bmp.svg (rsvg-convert from
# librsvg2-bin draws each size, icotool from icoutils packs them). Then the
# installer, frame2bmp-setup.exe, made by NSIS (Debian's nsis).
# Included from the top-level CMakeLists.txt inside if(WIN32).
enable_language(RC)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

set(icon_svg ${PROJECT_SOURCE_DIR}/data/frame2bmp.svg)
set(icon_dir ${PROJECT_BINARY_DIR}/icon)
set(icon ${icon_dir}/frame2bmp.ico)
# The sizes Windows picks from: small icons, the list and tile views at 100
# to 200 % scaling, and 256 stored as PNG, as Windows expects that size.
set(icon_sizes 16 20 24 32 40 48 64 128)
set(icon_pngs)
set(draw_commands)
foreach(size IN LISTS icon_sizes ITEMS 256)
  list(APPEND icon_pngs ${icon_dir}/${size}.png)
  list(APPEND draw_commands
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${icon_dir}/${size}.png ${icon_svg})
endforeach()
list(TRANSFORM icon_sizes REPLACE "(.+)" "${icon_dir}/\\1.png" OUTPUT_VARIABLE small_pngs)
add_custom_command(OUTPUT ${icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
  ${draw_commands}
  COMMAND ${ICOTOOL} -c -o ${icon} ${small_pngs} -r ${icon_dir}/256.png
  DEPENDS ${icon_svg}
  COMMENT "Drawing frame2bmp.ico from data/frame2bmp.svg"
  VERBATIM)

configure_file(${CMAKE_CURRENT_LIST_DIR}/frame2bmp.rc.in ${PROJECT_BINARY_DIR}/frame2bmp.rc @ONLY)
set_source_files_properties(${PROJECT_BINARY_DIR}/frame2bmp.rc PROPERTIES OBJECT_DEPENDS ${icon})

# A target of its own, because the compiler options set for the C++ sources
# (warnings, -ffp-contract) mean nothing to windres.
add_library(frame2bmp_resources OBJECT ${PROJECT_BINARY_DIR}/frame2bmp.rc)
set_property(TARGET frame2bmp_resources PROPERTY COMPILE_OPTIONS "")
target_sources(frame2bmp PRIVATE $<TARGET_OBJECTS:frame2bmp_resources>)

# cmake --build build-windows --target installer
find_program(MAKENSIS makensis)
if(MAKENSIS)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/frame2bmp-setup.exe
    COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DEXE=$<TARGET_FILE:frame2bmp>
            -DICON=${icon} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
            -DOUTFILE=${PROJECT_BINARY_DIR}/frame2bmp-setup.exe
            ${CMAKE_CURRENT_LIST_DIR}/frame2bmp.nsi
    DEPENDS frame2bmp ${CMAKE_CURRENT_LIST_DIR}/frame2bmp.nsi ${icon} ${PROJECT_SOURCE_DIR}/LICENSE
    COMMENT "Making frame2bmp-setup.exe with NSIS"
    VERBATIM)
  add_custom_target(installer DEPENDS ${PROJECT_BINARY_DIR}/frame2bmp-setup.exe)
endif()
