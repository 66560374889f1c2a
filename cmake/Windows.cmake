# The Windows install rules and packages: a ZIP and an NSIS installer, made
# from the same rules by
#   cpack --config build/windows/CPackConfig.cmake -B build/windows/package
# Git for Windows shows "git quill --help" as HTML from the folder that
# `git --html-path` names, so the manual pages go along as git-quill.html
# with git-quill-view.html and git-quill-ci.html.
find_program(QUILL_MANDOC mandoc)
if(NOT QUILL_MANDOC)
  message(FATAL_ERROR "mandoc makes git-quill.html; scripts/install-deps.sh windows installs it")
endif()
set(QUILL_MANUAL_HTML "")
foreach(page git-quill git-quill-view git-quill-ci)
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

# Every program of the packages: a version resource (product, version,
# licence, as its file properties show them) and a place in bin. The
# description begins with the program's name (the package test checks it).
enable_language(RC)
function(quill_windows_program QUILL_PROGRAM QUILL_PROGRAM_DESCRIPTION)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${QUILL_PROGRAM}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in ${rc} @ONLY)
  target_sources(${QUILL_PROGRAM} PRIVATE ${rc})
  install(TARGETS ${QUILL_PROGRAM} RUNTIME DESTINATION bin)
  # For the package test: the programs that bin must hold.
  set_property(GLOBAL APPEND PROPERTY QUILL_WINDOWS_PROGRAMS ${QUILL_PROGRAM})
  get_property(programs GLOBAL PROPERTY QUILL_WINDOWS_PROGRAMS)
  list(JOIN programs "\n" programs)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/windows-programs.txt CONTENT "${programs}\n")
endfunction()
quill_windows_program(git-quill "git-quill: patch-series review on the Git references of one remote")
quill_windows_program(git-quill-guard "git-quill-guard: the pre-receive hook that guards origin")
quill_windows_program(git-quill-view "git-quill-view: shows origin's reviews as text, JSON or a web site")
quill_windows_program(git-quill-ci "git-quill-ci: runs a check on the versions that wait for it")

install(FILES ${QUILL_MANUAL_HTML} DESTINATION doc)
# Git Bash: sourced from ~/.bashrc after git's own completion.
install(FILES contrib/completion/git-quill.bash DESTINATION completion)
# The README of the package, not of the sources, with Windows' line ends.
configure_file(packaging/README.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE WIN32)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt LICENSE DESTINATION .)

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
# The licence page of the installer; the ZIP carries LICENSE.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# makensis's default stub is 32-bit; a 64-bit one also starts where only the
# 64-bit Windows layer exists (wine64 without wine32). WordFunc gives WordAdd
# for the PATH below.
set(CPACK_NSIS_DEFINES "Target amd64-unicode\n!include WordFunc.nsh")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME git-quill)
set(CPACK_NSIS_DISPLAY_NAME "git-quill ${PROJECT_VERSION}")
# Puts INSTDIR\bin on the user's PATH, unless the options page says other;
# the uninstaller takes it off again.
set(CPACK_NSIS_MODIFY_PATH ON)
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/nsis)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The Start menu: the manual beside Uninstall. The uninstall entry shows the
# uninstaller's icon (the programs have none).
set(CPACK_NSIS_MENU_LINKS doc/git-quill.html "git-quill manual")
set(CPACK_NSIS_INSTALLED_ICON_NAME Uninstall.exe)
# The manual page goes where Git for Windows looks for its HTML help, when
# Git for Windows is installed; the uninstaller removes it from there.
# Without Git for Windows, the installer says so and where the manual is, in
# a box (which a silent install answers itself) and in its details.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS [[
  ReadRegStr $0 HKLM "SOFTWARE\GitForWindows" "InstallPath"
  StrCmp $0 "" quill_no_git 0
  IfFileExists "$0\mingw64\share\doc\git-doc\*.*" 0 quill_no_git
  CopyFiles /SILENT "$INSTDIR\doc\git-quill.html" "$0\mingw64\share\doc\git-doc"
  WriteRegStr SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\git-quill" "GitHtmlFile" "$0\mingw64\share\doc\git-doc\git-quill.html"
  CopyFiles /SILENT "$INSTDIR\doc\git-quill-view.html" "$0\mingw64\share\doc\git-doc"
  WriteRegStr SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\git-quill" "GitHtmlFileView" "$0\mingw64\share\doc\git-doc\git-quill-view.html"
  CopyFiles /SILENT "$INSTDIR\doc\git-quill-ci.html" "$0\mingw64\share\doc\git-doc"
  WriteRegStr SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\git-quill" "GitHtmlFileCi" "$0\mingw64\share\doc\git-doc\git-quill-ci.html"
  Goto quill_git_done
  quill_no_git:
  DetailPrint "Git for Windows was not found: git quill needs it. The manual is $INSTDIR\doc\git-quill.html (Start menu: git-quill manual)."
  MessageBox MB_OK|MB_ICONINFORMATION "Git for Windows was not found. git quill works only with it: install Git for Windows as well.$\n$\nThe manual is in the Start menu (git-quill manual) and in $INSTDIR\doc\git-quill.html." /SD IDOK
  quill_git_done:
  ; CPack's AddToPath, which runs next, skips a folder that this process's
  ; PATH holds. Over an installed copy that PATH holds INSTDIR\bin, inherited,
  ; while the uninstall-before-install step has just taken it off the
  ; registry's.
  ReadEnvStr $0 PATH
  StrCmp $0 "" quill_path_done 0
  ${WordAdd} "$0" ";" "-$INSTDIR\bin;$INSTDIR\bin\" $0
  StrCmp $0 "" 0 +2
  StrCpy $0 ";"
  System::Call 'kernel32::SetEnvironmentVariableW(w "PATH", w r0) i'
  quill_path_done:
]])
# Further, what CPack's uninstaller would leave: a user PATH that held only
# our folder, as an empty value; the empty vendor key.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [[
  ReadRegStr $0 SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\git-quill" "GitHtmlFile"
  StrCmp $0 "" +2 0
  Delete "$0"
  ReadRegStr $0 SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\git-quill" "GitHtmlFileView"
  StrCmp $0 "" +2 0
  Delete "$0"
  ReadRegStr $0 SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\git-quill" "GitHtmlFileCi"
  StrCmp $0 "" +2 0
  Delete "$0"
  ReadRegStr $0 HKCU "Environment" "PATH"
  StrCmp $0 "$INSTDIR\bin" 0 +2
  DeleteRegValue HKCU "Environment" "PATH"
  DeleteRegKey SHCTX "Software\git-quill\git-quill"
  DeleteRegKey /ifempty SHCTX "Software\git-quill"
]])
include(CPack)
