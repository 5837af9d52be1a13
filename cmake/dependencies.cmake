# Every outside library of the system, found once here and used by name
# (imported targets) in the folders' own CMakeLists.txt.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1-c++)
pkg_check_modules(SIGCXX REQUIRED IMPORTED_TARGET sigc++-2.0)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto libssl)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET ogg vorbis vorbisfile)
# The encoder: tests and benchmarks make their own Ogg Vorbis files.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
pkg_check_modules(THEORA REQUIRED IMPORTED_TARGET theoradec)
# Tests and benchmarks encode their own Theora films.
pkg_check_modules(THEORAENC REQUIRED IMPORTED_TARGET theoraenc)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
# Bullet's file reader and world importer, which its pkg-config module leaves
# out; the single-precision builds (no -float64 suffix) match PkgConfig::BULLET.
find_library(BULLET_WORLD_IMPORTER_LIBRARY NAMES BulletWorldImporter REQUIRED NO_CACHE)
find_library(BULLET_FILE_LOADER_LIBRARY NAMES BulletFileLoader REQUIRED NO_CACHE)
add_library(orv_bullet_importer INTERFACE)
target_link_libraries(orv_bullet_importer INTERFACE ${BULLET_WORLD_IMPORTER_LIBRARY}
                                                    ${BULLET_FILE_LOADER_LIBRARY} PkgConfig::BULLET)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(NCURSES REQUIRED IMPORTED_TARGET ncurses)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# SDL's flags define _REENTRANT, which glibc has long ignored; dropped so the
# window library and its tests share the precompiled headers of the others.
get_target_property(_orv_sdl2_options PkgConfig::SDL2 INTERFACE_COMPILE_OPTIONS)
list(REMOVE_ITEM _orv_sdl2_options -D_REENTRANT)
set_target_properties(PkgConfig::SDL2 PROPERTIES INTERFACE_COMPILE_OPTIONS "${_orv_sdl2_options}")
pkg_check_modules(GL REQUIRED IMPORTED_TARGET gl)

find_package(JPEG REQUIRED)
find_package(BZip2 REQUIRED)

# Tcl's regular-expression engine.
find_package(TCL REQUIRED)
add_library(orv_tcl INTERFACE)
target_include_directories(orv_tcl INTERFACE ${TCL_INCLUDE_PATH})
target_link_libraries(orv_tcl INTERFACE ${TCL_LIBRARY})

# tolua++ run time and generator.
find_library(TOLUAPP_LIBRARY NAMES tolua++5.1 REQUIRED)
find_path(TOLUAPP_INCLUDE_DIR tolua++.h PATH_SUFFIXES lua5.1 REQUIRED)
find_program(TOLUAPP_EXECUTABLE NAMES tolua++5.1 REQUIRED)
add_library(orv_toluapp INTERFACE)
target_include_directories(orv_toluapp INTERFACE ${TOLUAPP_INCLUDE_DIR})
target_link_libraries(orv_toluapp INTERFACE ${TOLUAPP_LIBRARY} PkgConfig::LUA)

if(ORV_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ORV_BENCH)
  find_package(benchmark REQUIRED)
  # msgpack-c++ (header-only) as the anchor of the record packing benchmark.
  find_package(msgpack CONFIG REQUIRED)
endif()

# DejaVu fonts (Debian's fonts-dejavu-core) for the scalable-font tests, fuzz
# seeds and benchmarks; no font file is committed. Tests that need them are
# skipped when they are absent.
find_file(ORV_DEJAVU_SANS DejaVuSans.ttf PATHS /usr/share/fonts /usr/local/share/fonts
          PATH_SUFFIXES truetype/dejavu NO_DEFAULT_PATH)
find_file(ORV_DEJAVU_SANS_MONO DejaVuSansMono.ttf PATHS /usr/share/fonts /usr/local/share/fonts
          PATH_SUFFIXES truetype/dejavu NO_DEFAULT_PATH)
if(NOT ORV_DEJAVU_SANS)
  set(ORV_DEJAVU_SANS "")
endif()
if(NOT ORV_DEJAVU_SANS_MONO)
  set(ORV_DEJAVU_SANS_MONO "")
endif()
