# Copies a script of the page without its comment lines (lines that are a
# // comment alone): the page's weight is what it sends.
file(READ ${from} text)
string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" text "\n${text}")
string(REGEX REPLACE "^\n" "" text "${text}")
file(WRITE ${to} "${text}")
