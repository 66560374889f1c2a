# The manual shows docs/origin-setup.sh whole, the script that the
# end-to-end tests run: configure_file puts its text, escaped for roff, in
# place of @QUILL_ORIGIN_SETUP@.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/docs/origin-setup.sh)
file(READ ${PROJECT_SOURCE_DIR}/docs/origin-setup.sh text)
string(REPLACE "\\" "\\e" text "${text}")
foreach(pair "-=\\-" "'=\\(aq" "`=\\(ga" "^=\\(ha" "~=\\(ti")
  string(SUBSTRING "${pair}" 0 1 plain)
  string(SUBSTRING "${pair}" 2 -1 escaped)
  string(REPLACE "${plain}" "${escaped}" text "${text}")
endforeach()
# A line that began with a dot would be a request.
string(REGEX REPLACE "(^|\n)\\." "\\1\\\\&." text "${text}")
string(REGEX REPLACE "\n$" "" QUILL_ORIGIN_SETUP "${text}")
