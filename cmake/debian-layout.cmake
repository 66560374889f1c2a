# Runs inside cpack on the staged package tree, before the .deb is built:
# moves what Debian keeps elsewhere than an upstream install into its place.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# Debian's zsh searches share/zsh/vendor-completions, not site-functions.
set(zsh_from "${root}/${CPACK_QUILL_ZSH_DIR}/_git-quill")
if(EXISTS "${zsh_from}")
  file(MAKE_DIRECTORY "${root}/share/zsh/vendor-completions")
  file(RENAME "${zsh_from}" "${root}/share/zsh/vendor-completions/_git-quill")
  file(REMOVE_RECURSE "${root}/share/zsh/site-functions")
endif()

# Debian ships manual pages compressed, without a timestamp in the gzip header.
file(GLOB pages "${root}/${CPACK_QUILL_MAN1_DIR}/*.1")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The licence, in Debian's machine-readable copyright format.
file(COPY "${CPACK_QUILL_COPYRIGHT}" DESTINATION "${root}/${CPACK_QUILL_DOC_DIR}")
