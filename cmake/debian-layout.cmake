# Runs inside cpack on the staged package tree, before the .deb is built:
# moves what Debian keeps elsewhere than an upstream install into its place.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# Debian's zsh searches share/zsh/vendor-completions, not site-functions.
file(GLOB zsh_files "${root}/${CPACK_QUILL_ZSH_DIR}/_git-quill*")
if(zsh_files)
  file(MAKE_DIRECTORY "${root}/share/zsh/vendor-completions")
  foreach(from IN LISTS zsh_files)
    get_filename_component(name "${from}" NAME)
    file(RENAME "${from}" "${root}/share/zsh/vendor-completions/${name}")
  endforeach()
  file(REMOVE_RECURSE "${root}/share/zsh/site-functions")
endif()

# Debian ships manual pages compressed, without a timestamp in the gzip header.
file(GLOB pages "${root}/${CPACK_QUILL_MAN1_DIR}/*.1")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
