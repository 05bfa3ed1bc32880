# norvak-sim built for the build machine, beside a cross build: the tests run it on a
# pseudo-terminal and map a COM port of the Wine prefix to its link.
include(ExternalProject)
set(NORVAK_HOST_SIM ${CMAKE_BINARY_DIR}/host-sim/sim/norvak-sim)
ExternalProject_Add(norvak_host_sim
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/host-sim
    BINARY_DIR ${CMAKE_BINARY_DIR}/host-sim
    CMAKE_ARGS -DNORVAK_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DCMAKE_CXX_COMPILER=c++
    BUILD_BYPRODUCTS ${NORVAK_HOST_SIM}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD OFF)
