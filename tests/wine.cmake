# The test programs built for Windows run under Wine, the emulator the toolchain file sets.
#
# Wine passes no variable named QT_* to a Windows program; it passes WINEQT_* on under the
# name QT_*, and Qt's own output would go to the Windows debug channel instead of standard
# error. The tests run as on a Chinese Windows, whose active code page is 936 (GBK): Wine takes
# the code page from the Unix locale, which must exist for file names to keep their Chinese
# characters, so zh_CN.UTF-8 is compiled into the build folder by scripts/zh-cn-locale.sh (as
# for the installer check). The offscreen platform on Windows finds fonts only in
# QT_QPA_FONTDIR: the Latin and CJK faces that fontconfig offers the Linux tests are linked into
# one folder for it, and a face that is missing stops the configuration rather than leave the
# tests to draw with no font.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
endif()

set(flasher_locale_dir "${PROJECT_BINARY_DIR}/locale")
execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/zh-cn-locale.sh" "${flasher_locale_dir}"
                RESULT_VARIABLE flasher_locale_result)
if(NOT flasher_locale_result EQUAL 0)
    message(FATAL_ERROR "zh_CN.UTF-8 could not be made for the Wine tests (Debian package: locales)")
endif()

set(flasher_font_dir "${PROJECT_BINARY_DIR}/fonts")
file(MAKE_DIRECTORY "${flasher_font_dir}")
set(flasher_fonts
    /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
    /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
    /usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc
    /usr/share/fonts/truetype/wqy/wqy-microhei.ttc)
foreach(font IN LISTS flasher_fonts)
    if(NOT EXISTS "${font}")
        message(FATAL_ERROR "${font} is missing (Debian packages: fonts-dejavu-core, fonts-noto-cjk, "
                            "fonts-wqy-microhei)")
    endif()
    get_filename_component(font_name "${font}" NAME)
    file(CREATE_LINK "${font}" "${flasher_font_dir}/${font_name}" SYMBOLIC)
endforeach()

# Qt's DLLs (its plugins are found beside them) and the mingw runtime, on Wine's PATH.
set(flasher_wine_path "Z:$<TARGET_FILE_DIR:Qt6::Core>")
foreach(dir IN LISTS MINGW_RUNTIME_DLL_DIRS)
    string(APPEND flasher_wine_path "\\;Z:${dir}")
endforeach()

list(APPEND flasher_test_environment
     "WINEPATH=${flasher_wine_path}"
     "WINEQT_QPA_PLATFORM=offscreen"
     "WINEQT_FORCE_STDERR_LOGGING=1"
     "WINEQT_QPA_FONTDIR=Z:${flasher_font_dir}"
     "LOCPATH=${flasher_locale_dir}"
     "LANG=zh_CN.UTF-8"
     "LC_ALL=zh_CN.UTF-8")
