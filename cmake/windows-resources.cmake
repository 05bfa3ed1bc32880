# norvak_windows_resources(TARGET NAME DESCRIPTION): gives a Windows program the icon group
# 128 and a version record of the project's version (1.0.0.1 as "1, 0, 0, 1").
function(norvak_windows_resources target name description)
    set(NORVAK_RC_NAME ${name})
    set(NORVAK_RC_FILE ${name}.exe)
    set(NORVAK_RC_DESCRIPTION ${description})
    set(NORVAK_RC_ICON ${PROJECT_SOURCE_DIR}/app/icons/norvak-monitor.ico)
    string(REPLACE "." "," NORVAK_RC_VERSION ${PROJECT_VERSION})
    string(REPLACE "." ", " NORVAK_RC_VERSION_TEXT ${PROJECT_VERSION})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/app/norvak.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${NORVAK_RC_ICON})
endfunction()
