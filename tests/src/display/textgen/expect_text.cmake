# cmake -DFILE=<generated source> -DEXPECT_FILE=<file holding the text> -P expect_text.cmake
file(READ ${FILE} generated)
file(READ ${EXPECT_FILE} expected)
string(FIND "${generated}" "${expected}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${FILE} lacks ${expected}")
endif()
