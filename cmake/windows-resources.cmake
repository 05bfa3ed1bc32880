# norvak_windows_resources(TARGET NAME DESCRIPTION): gives a Windows program the icon group
# 128 and a version record of the project's version (1.0.0.2 as "1, 0, 0, 2").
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

# norvak_windows_message_table(TARGET MC): compiles the message table MC with the mingw
# toolchain's windmc and links it into TARGET's resources; the header of its message ids
# (MC's name with .h) is on TARGET's include path, for the code that reports the events.
function(norvak_windows_message_table target mc)
    find_program(NORVAK_WINDMC x86_64-w64-mingw32-windmc REQUIRED)
    get_filename_component(base ${mc} NAME_WE)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/messages)
    add_custom_command(OUTPUT ${dir}/${base}.h ${dir}/${base}.rc ${dir}/MSG00409.bin
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${NORVAK_WINDMC} -h ${dir} -r ${dir} ${mc}
        DEPENDS ${mc}
        VERBATIM)
    target_sources(${target} PRIVATE ${dir}/${base}.h ${dir}/${base}.rc)
    # windres finds the table's binary through the include path.
    target_include_directories(${target} PUBLIC ${dir})
    set_property(SOURCE ${dir}/${base}.rc APPEND PROPERTY OBJECT_DEPENDS ${dir}/MSG00409.bin)
endfunction()
