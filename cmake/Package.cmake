# The Debian package: `cpack -G DEB` in the build directory.
set(CPACK_PACKAGE_NAME git-quill)
set(CPACK_PACKAGE_VENDOR "git-quill")
set(CPACK_PACKAGE_CONTACT "git-quill maintainers <git-quill@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "patch-series review on the Git references of one remote")
set(CPACK_PACKAGE_DESCRIPTION
    "git quill runs a light patch-series review workflow without a server: authors\n"
    "publish numbered versions of a series as annotated tags on origin, reviewers\n"
    "attach reviews with verdicts as Git notes, and a maintainer lands the latest\n"
    "version into a branch or closes the series. Every lifecycle change is one\n"
    "atomic push in which every reference carries a lease.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION vcs)
# Debian's git carries the epoch 1; merge-tree --write-tree needs 2.38.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git (>= 1:2.38)")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian's own places for the zsh completion and compressed manual pages,
# and its copyright file.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-layout.cmake)
set(CPACK_QUILL_COPYRIGHT ${PROJECT_SOURCE_DIR}/packaging/debian/copyright)
set(CPACK_QUILL_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_QUILL_ZSH_DIR ${QUILL_ZSH_COMPLETION_DIR})
set(CPACK_QUILL_MAN1_DIR ${CMAKE_INSTALL_MANDIR}/man1)
include(CPack)
