# Installation and the Debian package.
#
# The installed program keeps the layout of build/bin: one program folder holding both
# programs, the layer libraries they load from their own folder, Plugins/ and the data
# folders. bin/ gets links to the programs; the desktop launcher and icon go to share/.
#
#   cmake --install BUILD --prefix /usr/local
#   scripts/package.sh            (cpack -G DEB)

set(VORNIC_INSTALL_DIR lib/vornic-audio-converter)

# Every shared or module library target defined under a folder and its subfolders.
function(vornic_collect_libraries folder result)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    set(found)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
            list(APPEND found ${target})
        endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(subfolder IN LISTS subfolders)
        vornic_collect_libraries(${subfolder} below)
        list(APPEND found ${below})
    endforeach()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

set(VORNIC_PROGRAMS vornic-audio-converter vornic-convert)
install(TARGETS ${VORNIC_PROGRAMS} RUNTIME DESTINATION ${VORNIC_INSTALL_DIR})

# Layer libraries go beside the programs, plug-ins to Plugins/: wherever they are built
# below build/bin, they are installed at the same place below the program folder.
vornic_collect_libraries(${PROJECT_SOURCE_DIR}/libs VORNIC_LAYER_LIBRARIES)
foreach(library IN LISTS VORNIC_LAYER_LIBRARIES)
    get_target_property(testOnly ${library} VORNIC_TEST_ONLY)
    if(testOnly)
        continue()
    endif()
    get_target_property(output ${library} LIBRARY_OUTPUT_DIRECTORY)
    set(below "")
    if(output)
        file(RELATIVE_PATH below ${VORNIC_BIN_DIR} ${output})
        if(below MATCHES "^\\.\\.")
            set(below "")
        endif()
    endif()
    # A plug-in may link a layer one folder up.
    if(below)
        set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/..")
    else()
        set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
    install(TARGETS ${library} LIBRARY DESTINATION ${VORNIC_INSTALL_DIR}/${below})
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/Skin ${PROJECT_SOURCE_DIR}/resources/Sound
                  ${PROJECT_SOURCE_DIR}/resources/help
        DESTINATION ${VORNIC_INSTALL_DIR})
install(DIRECTORY DESTINATION ${VORNIC_INSTALL_DIR}/Plugins)

# The programs find their folder through /proc/self/exe, which follows these links.
foreach(program IN LISTS VORNIC_PROGRAMS)
    install(CODE "
        set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
        file(MAKE_DIRECTORY \"\${bin}\")
        file(CREATE_LINK ../${VORNIC_INSTALL_DIR}/${program} \"\${bin}/${program}\" SYMBOLIC)
        message(STATUS \"Installing: \${bin}/${program} -> ../${VORNIC_INSTALL_DIR}/${program}\")
    ")
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/vornic-audio-converter.desktop
        DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/vornic.png
        DESTINATION share/icons/hicolor/64x64/apps RENAME vornic-audio-converter.png)

# What an install needs built, without the tests (scripts/package.sh builds only this).
add_custom_target(vornic-install-contents)
add_dependencies(vornic-install-contents ${VORNIC_PROGRAMS} vornic-app-data
                 ${VORNIC_LAYER_LIBRARIES})

set(CPACK_PACKAGE_NAME vornic-audio-converter)
set(CPACK_PACKAGE_VENDOR "Vornic Software")
set(CPACK_PACKAGE_CONTACT "Vornic Software <support@vornic.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Audio converter for MP3, Ogg Vorbis, AAC, WAV and WMA")
set(CPACK_PACKAGE_DESCRIPTION
    "Converts audio files between MP3, Ogg Vorbis, AAC, WAV and WMA, reads FLAC, Monkey's \
Audio and tracker modules, rips audio CDs to WAV files and plays files in a small player. \
Includes vornic-convert for batch conversion from the command line.")
# The version the program shows in its About dialog.
set(CPACK_PACKAGE_VERSION 1.2.0)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vornic.example.org/")
# Libraries the programs and layers link come from dpkg-shlibdeps; the codec libraries the
# engine opens at run time, the Qt platform plug-ins and the player's GStreamer plug-ins do
# not show up there and are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VORNIC_BIN_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libsndfile1, libmad0, libflac12, libfaad2, qt6-qpa-plugins, gstreamer1.0-plugins-base, \
gstreamer1.0-plugins-good, gstreamer1.0-libav")
include(CPack)
