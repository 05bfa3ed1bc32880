# toml++ (Debian libtomlplusplus-dev) for the settings file, used as its headers alone in both
# builds: Debian's CMake and pkg-config files select its compiled library instead, one more
# shared library the programs would need, and none of it exists for Windows. The Windows
# compiler must not see the rest of /usr/include, so the build tree gets a folder holding only
# a link to toml++'s headers, which norvak_toml gives its users as a system folder.
find_path(NORVAK_TOML_INCLUDE_DIR toml++/toml.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT NORVAK_TOML_INCLUDE_DIR)
    message(FATAL_ERROR "toml++ is missing: install the Debian package libtomlplusplus-dev "
                        "(scripts/setup.sh does)")
endif()
set(norvak_toml_dir ${CMAKE_BINARY_DIR}/toml-include)
file(MAKE_DIRECTORY ${norvak_toml_dir})
file(CREATE_LINK ${NORVAK_TOML_INCLUDE_DIR}/toml++ ${norvak_toml_dir}/toml++ SYMBOLIC)
add_library(norvak_toml INTERFACE)
target_include_directories(norvak_toml SYSTEM INTERFACE ${norvak_toml_dir})
# Set for every user alike, since a header-only library compiled two ways in one program is two
# different libraries. No exceptions: a parse tells its error in its result, as every reader
# here does. No formatters: nothing writes TOML.
target_compile_definitions(norvak_toml INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=0
                                                 TOML_ENABLE_FORMATTERS=0)
