# The Debian package's copyright file and changelog, made from the project's
# own LICENSE and CHANGELOG.md so that each is written once.

# LICENSE as a machine-readable copyright file: its "Copyright (c) ..." line
# is the holder, the text from "Permission is" on is the licence (Expat is
# Debian's name for this MIT licence).
function(tovix_debian_copyright license output)
  file(READ ${license} text)
  if(NOT text MATCHES "Copyright \\(c\\) ([^\n]+)\n")
    message(FATAL_ERROR "${license} names no copyright holder")
  endif()
  set(holder ${CMAKE_MATCH_1})
  string(FIND "${text}" "Permission is" start)
  string(SUBSTRING "${text}" ${start} -1 terms)
  string(STRIP "${terms}" terms)
  # Continuation lines start with a space; an empty one is a lone dot.
  string(REPLACE "\n" "\n " terms "${terms}")
  string(REPLACE "\n \n" "\n .\n" terms "${terms}")
  file(WRITE ${output}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tovix

Files: *
Copyright: ${holder}
License: Expat
 ${terms}
")
endfunction()

# The day of the week (Mon ... Sun) of a date, for the changelog's dates.
function(tovix_weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# CHANGELOG.md as a Debian changelog: each "## VERSION (YYYY-MM-DD)" section
# an entry, each "- " item a "*" item. The newest entry must be the
# project's version, so that the package never names a version it lacks.
function(tovix_debian_changelog changelog output package version maintainer)
  # One list element a line: the characters that a CMake list reads (;, [
  # and ]) stand in for themselves as codes, put back in each line.
  file(READ ${changelog} text)
  string(REPLACE ";" "@tovix_semicolon@" text "${text}")
  string(REPLACE "[" "@tovix_open@" text "${text}")
  string(REPLACE "]" "@tovix_close@" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(result "")
  set(entry "")
  set(first_version "")
  foreach(line IN LISTS lines)
    string(REPLACE "@tovix_semicolon@" ";" line "${line}")
    string(REPLACE "@tovix_open@" "[" line "${line}")
    string(REPLACE "@tovix_close@" "]" line "${line}")
    if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      string(APPEND result "${entry}")
      set(entry_version ${CMAKE_MATCH_1})
      if(first_version STREQUAL "")
        set(first_version ${entry_version})
      endif()
      math(EXPR year "${CMAKE_MATCH_2}")
      math(EXPR month "${CMAKE_MATCH_3}")
      math(EXPR day "${CMAKE_MATCH_4}")
      tovix_weekday(${year} ${month} ${day} weekday)
      math(EXPR index "${month} - 1")
      list(GET months ${index} month_name)
      string(APPEND result "${package} (${entry_version}) unstable; urgency=medium\n\n")
      set(entry "\n -- ${maintainer}  ${weekday}, ${CMAKE_MATCH_4} ${month_name} ${year} 00:00:00 +0000\n\n")
    elseif(first_version STREQUAL "")
      # The heading and the words before the first version.
    elseif(line MATCHES "^- (.*)$")
      string(APPEND result "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.*)$")
      string(APPEND result "    ${CMAKE_MATCH_1}\n")
    elseif(NOT line STREQUAL "")
      message(FATAL_ERROR "${changelog}: not an item of a version: ${line}")
    endif()
  endforeach()
  string(APPEND result "${entry}")
  if(NOT first_version STREQUAL version)
    message(FATAL_ERROR "${changelog} has no entry for version ${version} at the top")
  endif()
  string(STRIP "${result}" result)
  file(WRITE ${output} "${result}\n")
endfunction()
