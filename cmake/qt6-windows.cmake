# Qt for Windows: the packed QtBase prefix in third_party/qt6-windows (made by
# scripts/build-qt-windows.sh), unpacked once into the build tree after its checksum is checked.
# A Qt for Windows given through CMAKE_PREFIX_PATH or NORVAK_QT_WINDOWS_PREFIX wins.
set(NORVAK_QT_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR}/../third_party/qt6-windows)
set(NORVAK_QT_WINDOWS_PREFIX "" CACHE PATH "Qt for Windows; empty: the packed one")

# norvak_qt_windows_unpack(OUT): unpacks the packed prefix unless it is there already; its
# path in OUT.
function(norvak_qt_windows_unpack out)
    set(archive ${NORVAK_QT_WINDOWS_DIR}/qt6-base-mingw64.tar.xz)
    set(dest ${CMAKE_BINARY_DIR}/qt6-windows)
    if(NOT EXISTS ${archive})
        message(FATAL_ERROR "No Qt for Windows: ${archive} is missing (scripts/build-qt-windows.sh "
                            "makes it)")
    endif()
    file(STRINGS ${NORVAK_QT_WINDOWS_DIR}/SHA256SUMS sums REGEX "qt6-base-mingw64.tar.xz$")
    string(REGEX MATCH "^[0-9a-f]+" expected "${sums}")
    file(SHA256 ${archive} actual)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR "${archive} does not match its checksum in SHA256SUMS "
                            "(${actual}, expected ${expected})")
    endif()
    set(stamp ${dest}/unpacked.sha256)
    set(unpacked "")
    if(EXISTS ${stamp})
        file(READ ${stamp} unpacked)
    endif()
    if(NOT unpacked STREQUAL actual)
        message(STATUS "Unpacking Qt for Windows into ${dest}")
        file(REMOVE_RECURSE ${dest})
        file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${dest})
        file(WRITE ${stamp} ${actual})
    endif()
    set(${out} ${dest}/qt6-base-mingw64 PARENT_SCOPE)
endfunction()

if(NOT NORVAK_QT_WINDOWS_PREFIX)
    find_path(norvak_qt_given Qt6/Qt6Config.cmake PATH_SUFFIXES lib/cmake NO_CACHE)
    if(norvak_qt_given)
        set(NORVAK_QT_WINDOWS_PREFIX_USED "")
    else()
        norvak_qt_windows_unpack(NORVAK_QT_WINDOWS_PREFIX_USED)
    endif()
else()
    set(NORVAK_QT_WINDOWS_PREFIX_USED ${NORVAK_QT_WINDOWS_PREFIX})
endif()

if(NORVAK_QT_WINDOWS_PREFIX_USED)
    # Searched as it is, not below the mingw sysroot.
    list(APPEND CMAKE_FIND_ROOT_PATH ${NORVAK_QT_WINDOWS_PREFIX_USED})
    list(APPEND CMAKE_PREFIX_PATH ${NORVAK_QT_WINDOWS_PREFIX_USED})
endif()
# moc, rcc and uic come from the build machine's Qt of the same version.
if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr)
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
