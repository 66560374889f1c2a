# Installs the executable, its manual page and its shell completions in the
# places where git, man, bash-completion and zsh look for them.
include(GNUInstallDirs)

install(TARGETS git-quill git-quill-guard git-quill-view git-quill-ci RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(page git-quill git-quill-view git-quill-ci)
  configure_file(docs/${page}.1 ${CMAKE_CURRENT_BINARY_DIR}/${page}.1 @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# bash-completion loads completions/git-quill when git's completion asks for
# the missing _git_quill, and for a plain "git-quill" command line.
install(FILES contrib/completion/git-quill.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME git-quill)
install(FILES contrib/completion/git-quill-view.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME git-quill-view)
install(FILES contrib/completion/git-quill-ci.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME git-quill-ci)
set(QUILL_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
    CACHE STRING "Where the zsh completion goes, relative to the prefix")
install(FILES contrib/completion/_git-quill contrib/completion/_git-quill-view contrib/completion/_git-quill-ci
        DESTINATION ${QUILL_ZSH_COMPLETION_DIR})

# What the package is, how to start and where the manual is: the README of
# the installed package, not the one of the sources.
configure_file(packaging/README.txt ${CMAKE_CURRENT_BINARY_DIR}/README @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README DESTINATION ${CMAKE_INSTALL_DOCDIR})
