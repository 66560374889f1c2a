# The Windows install rules and packages: a ZIP and an NSIS installer, made
# from the same rules by
#   cpack --config build/windows/CPackConfig.cmake -B build/windows/package
# Git for Windows shows "git quill --help" as HTML from the folder that
# `git --html-path` names, so the manual pages go along as git-quill.html
# and git-quill-view.html.
find_program(QUILL_MANDOC mandoc)
if(NOT QUILL_MANDOC)
  message(FATAL_ERROR "mandoc makes git-quill.html; scripts/install-deps.sh windows installs it")
endif()
set(QUILL_MANUAL_HTML "")
foreach(page git-quill git-quill-view)
  configure_file(docs/${page}.1 ${CMAKE_CURRENT_BINARY_DIR}/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${page}.html
    COMMAND ${QUILL_MANDOC} -T html ${CMAKE_CURRENT_BINARY_DIR}/${page}.1
            > ${CMAKE_CURRENT_BINARY_DIR}/${page}.html
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${page}.1
    COMMENT "Making ${page}.html"
    VERBATIM)
  list(APPEND QUILL_MANUAL_HTML ${CMAKE_CURRENT_BINARY_DIR}/${page}.html)
endforeach()
add_custom_target(manual-html ALL DEPENDS ${QUILL_MANUAL_HTML})

install(TARGETS git-quill git-quill-view RUNTIME DESTINATION bin)
if(TARGET git-quill-guard)
  install(TARGETS git-quill-guard RUNTIME DESTINATION bin)
endif()
install(FILES ${QUILL_MANUAL_HTML} DESTINATION doc)
# Git Bash: sourced from ~/.bashrc after git's own completion.
install(FILES contrib/completion/git-quill.bash DESTINATION completion)
install(FILES README.md DESTINATION .)
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES LICENSE DESTINATION .)
endif()

set(CPACK_PACKAGE_NAME git-quill)
set(CPACK_PACKAGE_VENDOR git-quill)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "patch-series review on the Git references of one remote")
set(CPACK_PACKAGE_INSTALL_DIRECTORY git-quill)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY git-quill)
set(CPACK_PACKAGE_FILE_NAME git-quill-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_STRIP_FILES ON)
# The texts below reach NSIS as written, backslashes included.
set(CPACK_VERBATIM_VARIABLES ON)
# makensis's default stub is 32-bit; a 64-bit one also starts where only the
# 64-bit Windows layer exists (wine64 without wine32).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME git-quill)
set(CPACK_NSIS_DISPLAY_NAME "git-quill ${PROJECT_VERSION}")
# Puts INSTDIR\bin on the user's PATH, unless the options page says other;
# the uninstaller takes it off again.
set(CPACK_NSIS_MODIFY_PATH ON)
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/nsis)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The manual page goes where Git for Windows looks for its HTML help, when
# Git for Windows is installed; the uninstaller removes it from there.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS [[
  ReadRegStr $0 HKLM "SOFTWARE\GitForWindows" "InstallPath"
  StrCmp $0 "" quill_no_git 0
  IfFileExists "$0\mingw64\share\doc\git-doc\*.*" 0 quill_no_git
  CopyFiles /SILENT "$INSTDIR\doc\git-quill.html" "$0\mingw64\share\doc\git-doc"
  WriteRegStr SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\git-quill" "GitHtmlFile" "$0\mingw64\share\doc\git-doc\git-quill.html"
  quill_no_git:
]])
# Further, what CPack's uninstaller would leave: a user PATH that held only
# our folder, as an empty value; the empty vendor key.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [[
  ReadRegStr $0 SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\git-quill" "GitHtmlFile"
  StrCmp $0 "" +2 0
  Delete "$0"
  ReadRegStr $0 HKCU "Environment" "PATH"
  StrCmp $0 "$INSTDIR\bin" 0 +2
  DeleteRegValue HKCU "Environment" "PATH"
  DeleteRegKey SHCTX "Software\git-quill\git-quill"
  DeleteRegKey /ifempty SHCTX "Software\git-quill"
]])
include(CPack)
